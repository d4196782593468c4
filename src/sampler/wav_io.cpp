// WAV reading and writing through libsndfile, with our own integer scaling, mono mix and resampler.
#include "sampler/wav_io.hpp"

#include "files/regular_file.hpp"
#include "sampler/patched_sound_source.hpp"
#include "sampler/pcm16_wav_writer.hpp"
#include "sampler/sample_slot_data.hpp"
#include "sampler/sound_file.hpp"
#include "sampler/wav_layout.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

namespace quillmoth::sampler {
namespace {

// Streaming Catmull-Rom: output k needs inputs floor(k r)-1 .. floor(k r)+2, so four samples of history
// are enough and the reader can stop as soon as the last output sample is known. Feeding a whole
// buffer gives exactly what indexing that buffer would.
class CatmullRomStream {
public:
    // `full_scale_inputs`: every input is finite and within -1..1 (a mono mix). At a ratio of 1 every t
    // is then 0 and each interpolation returns its x0 + 0 * (a finite value), which is x0 itself unless
    // x0 is -0 (the sign of that zero then depends on the neighbours). So the inputs are taken as they
    // come until a -0 arrives, from which on the interpolation runs as always; the history is kept all
    // along for that.
    CatmullRomStream(double ratio, std::size_t max_length, bool full_scale_inputs = false)
        : ratio_(ratio), max_length_(max_length), copies_inputs_(full_scale_inputs && ratio == 1.0) {
        out_.reserve(std::min<std::size_t>(max_length, 1 << 16));
    }

    bool full() const noexcept { return out_.size() >= max_length_; }

    void push(float x) {
        history_ = {history_[1], history_[2], history_[3], x};
        ++count_;
        copies_inputs_ = copies_inputs_ && !(x == 0.0f && std::signbit(x));
        if (copies_inputs_) {
            if (!full()) {
                out_.push_back(x);
            }
            return;
        }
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
    bool copies_inputs_;
    std::array<float, 4> history_{};
    std::size_t count_ = 0;
    std::vector<float> out_;
};

enum class SampleKind { Integer, Float, Double, Decoded };

struct Encoding {
    SampleKind kind = SampleKind::Decoded;
    int bits = 0;  // integer PCM only

    // Bytes of one sample in the file; 0 for encodings the library decodes from blocks.
    std::size_t sample_bytes() const noexcept {
        switch (kind) {
            case SampleKind::Integer: return static_cast<std::size_t>(bits / 8);
            case SampleKind::Float: return 4;
            case SampleKind::Double: return 8;
            case SampleKind::Decoded: return 0;
        }
        return 0;
    }
    // An integer sample's own value over 2^(b-1)-1, clamped to -1..1.
    float scale(std::int64_t value) const noexcept {
        const auto divisor = static_cast<float>((std::int64_t{1} << (bits > 0 ? bits - 1 : 0)) - 1);
        return std::clamp(static_cast<float>(value) / divisor, -1.0f, 1.0f);
    }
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

// The mono sample of `count` channel values: their mean, clamped. A NaN would poison every filter state
// it reaches; it stands for nothing audible.
float mono_mean(float sum, std::size_t count) {
    const float mean = sum / static_cast<float>(count);
    return std::isnan(mean) ? 0.0f : std::clamp(mean, -1.0f, 1.0f);
}

// One sample from its little-endian bytes in the file, scaled as read_frames scales it (8-bit WAV data
// is stored unsigned).
float decode_sample(const std::uint8_t* bytes, Encoding encoding) {
    std::uint64_t raw = 0;
    const std::size_t size = encoding.sample_bytes();
    for (std::size_t i = 0; i < size; ++i) {
        raw |= std::uint64_t{bytes[i]} << (8 * i);
    }
    switch (encoding.kind) {
        case SampleKind::Float: return std::bit_cast<float>(static_cast<std::uint32_t>(raw));
        case SampleKind::Double: return static_cast<float>(std::bit_cast<double>(raw));
        default: break;
    }
    if (encoding.bits == 8) {
        return encoding.scale(static_cast<std::int64_t>(raw) - 128);
    }
    const int unused = 64 - encoding.bits;
    return encoding.scale(static_cast<std::int64_t>(raw << unused) >> unused);
}

// Reads interleaved frames block by block, mixes each frame to mono and feeds the sink until it is
// full or the data ends; returns the frames read. libsndfile hands integers left-justified in 32 bits;
// shifting them back recovers the file's own value, which is then divided by 2^(b-1)-1 (8-bit data
// arrives centred).
std::size_t read_frames(SNDFILE* file, int channels, Encoding encoding, CatmullRomStream& sink) {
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
    const auto frames = static_cast<sf_count_t>(block_frames);
    std::size_t frames_read = 0;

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
        frames_read += static_cast<std::size_t>(got);
        for (std::size_t frame = 0; frame < static_cast<std::size_t>(got) && !sink.full(); ++frame) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channel_count; ++c) {
                const std::size_t index = frame * channel_count + c;
                switch (encoding.kind) {
                    case SampleKind::Integer: sum += encoding.scale(ints[index] >> shift); break;
                    case SampleKind::Double: sum += static_cast<float>(doubles[index]); break;
                    default: sum += floats[index]; break;
                }
            }
            sink.push(mono_mean(sum, channel_count));
        }
    }
    return frames_read;
}

// The samples of a frame the file's end cuts off, which the library does not deliver: averaged over
// their own number, they are the last mono sample.
void read_cut_off_frame(const std::filesystem::path& path, const WavLayout& layout, std::size_t frames_read,
                        int channels, Encoding encoding, CatmullRomStream& sink) {
    const std::size_t sample_bytes = encoding.sample_bytes();
    const std::uint64_t frame_bytes = sample_bytes * static_cast<std::uint64_t>(channels);
    const std::uint64_t whole = frames_read * frame_bytes;
    if (sink.full() || frame_bytes == 0 || layout.data_present() <= whole) {
        return;
    }
    const auto samples = static_cast<std::size_t>((layout.data_present() - whole) / sample_bytes);
    if (samples == 0 || samples >= static_cast<std::size_t>(channels)) {
        return;  // nothing whole left, or the library stopped early for a reason of its own
    }
    const auto bytes = read_file_bytes(path, layout.data_offset + whole, samples * sample_bytes);
    const std::size_t count = bytes.size() / sample_bytes;
    if (count == 0) {
        return;
    }
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        sum += decode_sample(bytes.data() + i * sample_bytes, encoding);
    }
    sink.push(mono_mean(sum, count));
}

// Little-endian bytes of the rate that stands in for a rate field of 0.
std::vector<std::uint8_t> rate_field_bytes(std::uint32_t rate) {
    return {static_cast<std::uint8_t>(rate), static_cast<std::uint8_t>(rate >> 8),
            static_cast<std::uint8_t>(rate >> 16), static_cast<std::uint8_t>(rate >> 24)};
}

}  // namespace

WavLoadResult load_wav_resampled_48k(const std::filesystem::path& path) {
    // Every open below would block for ever on a FIFO, and a device never ends: only regular files are read.
    if (auto problem = files::not_a_regular_file(path)) {
        return {{}, "WAV OPEN ERR: " + *problem};
    }
    // Our own reading of the headers, for what the library does not tell or does not allow.
    const std::optional<WavLayout> layout = read_wav_layout(path);
    SF_INFO info{};
    // A rate field of 0 means "unknown", which we take as 48 kHz; the library refuses such a header, so
    // it reads the file with 48000 in that field (declared first: it outlives the handle).
    std::optional<PatchedSoundSource> patched;
    SoundFile sound;
    if (layout && layout->sample_rate == 0) {
        patched.emplace(path, layout->sample_rate_offset,
                        rate_field_bytes(static_cast<std::uint32_t>(WAV_TARGET_RATE_HZ)));
        sound.file = patched->open(info);
    } else {
        sound.file = open_sound_file(path, SFM_READ, info);
    }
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
    const Encoding encoding = encoding_of(info.format);
    // The library would quietly drop the odd bytes of a complete data chunk. A chunk the file's end
    // cuts short is another matter: its samples are read as far as they go.
    const std::uint64_t frame_bytes = encoding.sample_bytes() * static_cast<std::uint64_t>(info.channels);
    if (layout && frame_bytes > 0 && !layout->data_cut_short() && layout->data_declared % frame_bytes != 0) {
        return {{}, "WAV OPEN ERR: data chunk length is not a whole number of frames"};
    }
    // At 48 kHz every t is 0 and the interpolation returns its input unchanged, so one path serves
    // both: the result is exactly the first 192000 mono samples.
    const double ratio = info.samplerate == 0 ? 1.0 : static_cast<double>(info.samplerate) / WAV_TARGET_RATE_HZ;
    CatmullRomStream sink(ratio, SAMPLE_SLOT_CAPACITY, true);  // fed mono_mean's values
    const std::size_t frames_read = read_frames(sound.file, info.channels, encoding, sink);
    if (layout) {
        read_cut_off_frame(path, *layout, frames_read, info.channels, encoding, sink);
    }
    return {sink.finish(), {}};
}

std::vector<float> resample_catmull_rom_48k(std::span<const float> mono, double rate_hz, std::size_t max_length) {
    CatmullRomStream stream(rate_hz / WAV_TARGET_RATE_HZ, max_length);
    for (std::size_t i = 0; i < mono.size() && !stream.full(); ++i) {
        stream.push(mono[i]);
    }
    return stream.finish();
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
