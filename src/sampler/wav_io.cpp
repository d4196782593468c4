// WAV reading and writing through libsndfile, with our own integer scaling, mono mix and resampler.
#include "sampler/wav_io.hpp"

#include "sampler/pcm16_wav_writer.hpp"
#include "sampler/sample_slot_data.hpp"
#include "sampler/sound_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace quillmoth::sampler {
namespace {

// Streaming Catmull-Rom: output k needs inputs floor(k r)-1 .. floor(k r)+2, so four samples of history
// are enough and the reader can stop as soon as the last output sample is known. Feeding a whole
// buffer gives exactly what indexing that buffer would.
class CatmullRomStream {
public:
    CatmullRomStream(double ratio, std::size_t max_length) : ratio_(ratio), max_length_(max_length) {
        out_.reserve(std::min<std::size_t>(max_length, 1 << 16));
    }

    bool full() const noexcept { return out_.size() >= max_length_; }

    void push(float x) {
        history_ = {history_[1], history_[2], history_[3], x};
        ++count_;
        const std::size_t newest = count_ - 1;
        while (!full()) {
            const std::size_t i = index_of(out_.size());
            if (i + 2 > newest) {
                break;
            }
            out_.push_back(
                interpolate(out_.size(), i == 0 ? history_[1] : history_[0], history_[1], history_[2], history_[3]));
        }
    }

    // The outputs that lean on indices past the end, which clamp to the last input.
    std::vector<float> finish() {
        if (count_ == 0) {
            return {};
        }
        const auto n = count_;
        const double exact_length = std::ceil(static_cast<double>(n) / ratio_);
        const std::size_t length =
            exact_length >= static_cast<double>(max_length_) ? max_length_ : static_cast<std::size_t>(exact_length);
        const auto at = [&](std::int64_t index) {
            const auto clamped = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(n) - 1);
            return history_[static_cast<std::size_t>(3 - (static_cast<std::int64_t>(n) - 1 - clamped))];
        };
        while (out_.size() < length) {
            const auto i = static_cast<std::int64_t>(index_of(out_.size()));
            out_.push_back(interpolate(out_.size(), at(i - 1), at(i), at(i + 1), at(i + 2)));
        }
        return std::move(out_);
    }

private:
    std::size_t index_of(std::size_t k) const noexcept {
        return static_cast<std::size_t>(std::floor(static_cast<double>(k) * ratio_));
    }

    float interpolate(std::size_t k, float xm1, float x0, float x1, float x2) const noexcept {
        const double position = static_cast<double>(k) * ratio_;
        const auto t = static_cast<float>(position - std::floor(position));
        const float c1 = 0.5f * (x1 - xm1);
        const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
        const float c3 = 1.5f * (x0 - x1) + 0.5f * (x2 - xm1);
        const float y = x0 + t * (c1 + t * (c2 + t * c3));
        // Interpolation may overshoot a full-scale step by up to a fifth.
        return std::clamp(y, -1.2f, 1.2f);
    }

    double ratio_;
    std::size_t max_length_;
    std::array<float, 4> history_{};
    std::size_t count_ = 0;
    std::vector<float> out_;
};

enum class SampleKind { Integer, Float, Double, Decoded };

struct Encoding {
    SampleKind kind = SampleKind::Decoded;
    int bits = 0;  // integer PCM only
};

Encoding encoding_of(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return {SampleKind::Integer, 8};
        case SF_FORMAT_PCM_16: return {SampleKind::Integer, 16};
        case SF_FORMAT_PCM_24: return {SampleKind::Integer, 24};
        case SF_FORMAT_PCM_32: return {SampleKind::Integer, 32};
        case SF_FORMAT_FLOAT: return {SampleKind::Float, 0};
        case SF_FORMAT_DOUBLE: return {SampleKind::Double, 0};
        default: return {SampleKind::Decoded, 0};
    }
}

// Reads interleaved frames block by block, mixes each frame to mono and feeds the sink until it is
// full or the data ends. libsndfile hands integers left-justified in 32 bits; shifting them back
// recovers the file's own value, which is then divided by 2^(b-1)-1 (8-bit data arrives centred).
std::vector<float> read_mono(SNDFILE* file, int channels, Encoding encoding, CatmullRomStream& sink) {
    const auto channel_count = static_cast<std::size_t>(channels);
    const std::size_t block_frames = std::max<std::size_t>(1, 16384 / channel_count);
    std::vector<int> ints;
    std::vector<float> floats;
    std::vector<double> doubles;
    switch (encoding.kind) {
        case SampleKind::Integer: ints.resize(block_frames * channel_count); break;
        case SampleKind::Double: doubles.resize(block_frames * channel_count); break;
        default: floats.resize(block_frames * channel_count); break;
    }
    const int shift = 32 - encoding.bits;
    const float divisor = static_cast<float>((std::int64_t{1} << (encoding.bits > 0 ? encoding.bits - 1 : 0)) - 1);
    const auto frames = static_cast<sf_count_t>(block_frames);
    const float channel_divisor = static_cast<float>(channel_count);

    while (!sink.full()) {
        sf_count_t got = 0;
        switch (encoding.kind) {
            case SampleKind::Integer: got = sf_readf_int(file, ints.data(), frames); break;
            case SampleKind::Double: got = sf_readf_double(file, doubles.data(), frames); break;
            default: got = sf_readf_float(file, floats.data(), frames); break;
        }
        if (got <= 0) {
            break;
        }
        for (std::size_t frame = 0; frame < static_cast<std::size_t>(got) && !sink.full(); ++frame) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channel_count; ++c) {
                const std::size_t index = frame * channel_count + c;
                float value = 0.0f;
                switch (encoding.kind) {
                    case SampleKind::Integer:
                        value = std::clamp(static_cast<float>(ints[index] >> shift) / divisor, -1.0f, 1.0f);
                        break;
                    case SampleKind::Double: value = static_cast<float>(doubles[index]); break;
                    default: value = floats[index]; break;
                }
                sum += value;
            }
            const float mean = sum / channel_divisor;
            // A NaN would poison every filter state it reaches; it stands for nothing audible.
            sink.push(std::isnan(mean) ? 0.0f : std::clamp(mean, -1.0f, 1.0f));
        }
    }
    return sink.finish();
}

}  // namespace

WavLoadResult load_wav_resampled_48k(const std::filesystem::path& path) {
    SF_INFO info{};
    SoundFile sound{open_sound_file(path, SFM_READ, info)};
    if (sound.file == nullptr) {
        return {{}, std::string("WAV OPEN ERR: ") + sf_strerror(nullptr)};
    }
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) {
        return {{}, "WAV OPEN ERR: not a RIFF/WAVE file"};
    }
    if (info.channels < 1) {
        return {{}, "WAV OPEN ERR: no channels in the format chunk"};
    }
    // At 48 kHz (or an unknown rate) every t is 0 and the interpolation returns its input unchanged,
    // so one path serves both: the result is exactly the first 192000 mono samples.
    const double ratio = info.samplerate == 0 ? 1.0 : static_cast<double>(info.samplerate) / WAV_TARGET_RATE_HZ;
    CatmullRomStream sink(ratio, SAMPLE_SLOT_CAPACITY);
    return {read_mono(sound.file, info.channels, encoding_of(info.format), sink), {}};
}

std::vector<float> resample_catmull_rom_48k(std::span<const float> mono, double rate_hz, std::size_t max_length) {
    CatmullRomStream stream(rate_hz / WAV_TARGET_RATE_HZ, max_length);
    for (std::size_t i = 0; i < mono.size() && !stream.full(); ++i) {
        stream.push(mono[i]);
    }
    return stream.finish();
}

short wav_pcm16_from_float(float x) noexcept {
    if (std::isnan(x)) {
        return 0;
    }
    const float scaled = std::clamp(std::clamp(x, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
    return static_cast<short>(scaled);  // truncation toward zero is the rule: 0.5 stores 16383
}

std::optional<std::string> save_wav_48k(const std::filesystem::path& path, std::span<const float> samples) {
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return "DIR ERR: " + error.message();
        }
    }
    Pcm16WavWriter writer;
    if (auto error = writer.create(path, 1)) {
        return error;
    }
    if (auto error = writer.append(samples)) {
        return error;
    }
    return writer.finish();
}

}  // namespace quillmoth::sampler
