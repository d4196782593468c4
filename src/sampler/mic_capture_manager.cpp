// The microphone: opening the default input, the capture sink, the meter and take, and writing finished takes.
#include "sampler/mic_capture_manager.hpp"

#include "sampler/default_sample_bank.hpp"
#include "sampler/wav_io.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <system_error>
#include <utility>

namespace quillmoth::sampler {
namespace {

constexpr std::uint32_t TARGET_RATE_HZ = static_cast<std::uint32_t>(SAMPLE_RATE_HZ);
constexpr float TRIM_FLOOR = 0.01f;       // the trim never cuts at a level lower than this, whatever the threshold
constexpr float SYNTH_BASE_HZ = 261.63f;  // C4
constexpr float TWO_PI = 2.0f * std::numbers::pi_v<float>;
// Take numbers of more digits than this are not ours and cannot be counted past without overflow.
constexpr std::size_t MAX_TAKE_NUMBER_DIGITS = 9;

// Device thread: keeps the first channel of every frame, as float, and drops what a full ring refuses
// (the ring holds four seconds, so only a main thread stalled that long loses samples).
class MicRingSink final : public InputSink {
public:
    MicRingSink(ring::RingProducer<float> ring, std::uint32_t channels) : ring_(std::move(ring)), channels_(channels) {}

    void receive(std::span<const float> samples) noexcept override {
        push_first_channel(samples, [](float x) noexcept { return x; });
    }
    void receive(std::span<const std::int16_t> samples) noexcept override {
        push_first_channel(samples, [](std::int16_t x) noexcept { return static_cast<float>(x) / 32768.0f; });
    }
    void receive(std::span<const std::uint16_t> samples) noexcept override {
        push_first_channel(samples,
                           [](std::uint16_t x) noexcept { return (static_cast<float>(x) - 32768.0f) / 32768.0f; });
    }

private:
    template <typename Sample, typename Convert>
    void push_first_channel(std::span<const Sample> samples, Convert convert) noexcept {
        for (std::size_t i = 0; i < samples.size(); i += channels_) {
            if (!ring_.push(convert(samples[i]))) {
                return;  // full: the rest of this buffer is dropped rather than kept with holes in it
            }
        }
    }

    ring::RingProducer<float> ring_;
    std::size_t channels_;
};

const char* format_tag(InputSampleFormat format) {
    switch (format) {
        case InputSampleFormat::I16: return "I16";
        case InputSampleFormat::U16: return "U16";
        default: return "F32";
    }
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The number in "mic_take_<digits>.wav", in any case: a take file on a case-blind file system is the
// same file whatever its case.
std::optional<std::uint32_t> take_number_of(std::string_view name) {
    if (name.size() <= MIC_TAKE_PREFIX.size() + MIC_TAKE_SUFFIX.size() ||
        !equals_ignoring_case(name.substr(0, MIC_TAKE_PREFIX.size()), MIC_TAKE_PREFIX) ||
        !equals_ignoring_case(name.substr(name.size() - MIC_TAKE_SUFFIX.size()), MIC_TAKE_SUFFIX)) {
        return std::nullopt;
    }
    const auto digits =
        name.substr(MIC_TAKE_PREFIX.size(), name.size() - MIC_TAKE_PREFIX.size() - MIC_TAKE_SUFFIX.size());
    if (digits.size() > MAX_TAKE_NUMBER_DIGITS) {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return number;
}

}  // namespace

TakeBounds trim_take_bounds(std::span<const float> take, float threshold) noexcept {
    if (take.empty()) {
        return {};
    }
    const float gate = std::max(threshold, TRIM_FLOOR);
    std::optional<std::size_t> first;
    std::size_t last = take.size() - 1;
    for (std::size_t i = 0; i < take.size(); ++i) {
        if (std::fabs(take[i]) >= gate) {
            if (!first) {
                first = i;
            }
            last = i;
        }
    }
    TakeBounds bounds;
    bounds.start = first && *first > MIC_TRIM_LEAD_SAMPLES ? *first - MIC_TRIM_LEAD_SAMPLES : 0;
    bounds.end = std::max(std::min(last + MIC_TRIM_TAIL_SAMPLES, take.size()), bounds.start + 1);
    return bounds;
}

std::uint32_t next_take_number(const std::filesystem::path& folder, std::uint32_t last_number) {
    std::uint32_t highest = last_number;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (const auto number = take_number_of(it->path().filename().string())) {
            highest = std::max(highest, *number);
        }
    }
    return highest + 1;
}

std::string take_file_name(std::uint32_t number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02u", number);
    return std::string(MIC_TAKE_PREFIX) + digits + std::string(MIC_TAKE_SUFFIX);
}

MicCaptureManager::MicCaptureManager() : MicCaptureManager(nullptr) {}

MicCaptureManager::MicCaptureManager(std::unique_ptr<AudioInputLayer> layer) : layer_(std::move(layer)) {
    auto ends = ring::make_spsc_ring<float>(MIC_RING_CAPACITY);
    ring_ = std::move(ends.consumer);
    take_.reserve(SAMPLE_SLOT_CAPACITY);
    if (layer_) {
        open_input(*layer_, std::move(ends.producer));
    }
}

MicCaptureManager::~MicCaptureManager() = default;
MicCaptureManager::MicCaptureManager(MicCaptureManager&&) noexcept = default;
MicCaptureManager& MicCaptureManager::operator=(MicCaptureManager&&) noexcept = default;

void MicCaptureManager::open_input(AudioInputLayer& layer, ring::RingProducer<float> producer) {
    const auto device = layer.default_input_device();
    if (!device) {
        return;  // the status already says NO MIC
    }
    const auto config = layer.default_input_config(*device);
    if (!config.value) {
        status_ = "SYNTH MIC (IN CFG: " + config.error + ")";
        return;
    }
    InputStreamRequest request;
    request.channels = std::max<std::uint32_t>(config.value->channels, 1);
    // Takes are stored at 48 kHz; letting the device (or its server) convert is better than converting
    // afterwards, so its own rate is used only when it cannot run at ours.
    const auto& offered = config.value->offered_rates;
    request.sample_rate = config.value->sample_rate == 0 ? TARGET_RATE_HZ : config.value->sample_rate;
    if (std::find(offered.begin(), offered.end(), TARGET_RATE_HZ) != offered.end()) {
        request.sample_rate = TARGET_RATE_HZ;
    }
    const auto native = config.value->format;
    request.format =
        native == InputSampleFormat::I16 || native == InputSampleFormat::U16 ? native : InputSampleFormat::F32;
    auto built = layer.build_input_stream(*device, request,
                                          std::make_unique<MicRingSink>(std::move(producer), request.channels));
    if (!built.value) {
        status_ = std::string("SYNTH MIC (IN ") + format_tag(request.format) + ": " + built.error + ")";
        return;
    }
    if (auto error = (*built.value)->play()) {
        status_ = "SYNTH MIC (IN PLAY: " + *error + ")";
        return;
    }
    stream_ = std::move(*built.value);
    capture_rate_hz_ = request.sample_rate;
    status_ = "MIC " + std::to_string(capture_rate_hz_ / 1000) + "kHz";
    device_name_ = layer.device_name(*device);
}

void MicCaptureManager::start_recording() noexcept {
    float discarded = 0.0f;
    while (ring_.pop(discarded)) {
    }
    take_.clear();
    recording_ = true;
    triggered_ = false;
    heard_input_ = false;
}

void MicCaptureManager::poll_input() noexcept {
    level_ *= MIC_METER_DECAY;
    const std::size_t kept_before = take_.size();
    float peak = 0.0f;
    std::size_t arrived = 0;
    float x = 0.0f;
    while (ring_.pop(x)) {
        ++arrived;
        const float a = std::fabs(x);
        peak = std::max(peak, a);
        if (a > level_) {
            level_ = std::min(a, 1.0f);
        }
        if (recording_) {
            if (a >= threshold_) {
                triggered_ = true;
                heard_input_ = true;
            }
            if (triggered_ && take_.size() < SAMPLE_SLOT_CAPACITY) {
                take_.push_back(x);
            }
        }
    }
    // A running stream delivers in blocks that need not line up with frames, so a frame that finds
    // nothing only means silence once the stream has sent nothing for a while; without a stream every
    // frame is silent.
    if (stream_) {
        empty_polls_ = arrived == 0 ? std::min(empty_polls_ + 1, MIC_STALLED_POLLS) : 0;
    }
    const bool silent = arrived > 0 ? peak < MIC_SILENCE_PEAK : !stream_ || empty_polls_ >= MIC_STALLED_POLLS;
    // The tone stands in for input that stays silent. Once the take has heard real sound, a silent
    // frame is a pause in it (a noise gate gives exact zeros) and is kept as it is; before that, the
    // tone takes the place of the silent samples rather than alternating with them.
    if (recording_ && silent && !heard_input_) {
        take_.resize(kept_before);
        triggered_ = true;
        append_synthetic_fill();
    }
}

// The tone is laid down at the capture rate, so that the take is one recording at one rate throughout
// and finish_recording can treat it as a whole.
void MicCaptureManager::append_synthetic_fill() noexcept {
    const auto rate = static_cast<float>(capture_rate_hz_);
    const auto count = static_cast<std::size_t>(
        std::lround(static_cast<double>(MIC_SYNTH_SAMPLES_PER_POLL) * capture_rate_hz_ / TARGET_RATE_HZ));
    for (std::size_t n = 0; n < count && take_.size() < SAMPLE_SLOT_CAPACITY; ++n) {
        const float t = static_cast<float>(take_.size()) / rate;
        const float envelope = std::exp(-1.4f * t) * (1.0f - std::exp(-35.0f * t));
        // Eight pitch steps a second through 1, 1.25, ..., 3.75 times C4, repeating every 1.5 s.
        const float step = std::fmod(std::floor(8.0f * t) * 0.25f, 3.0f);
        const float advanced = synth_phase_ + (step + 1.0f) * SYNTH_BASE_HZ / rate;
        synth_phase_ = advanced - std::floor(advanced);
        const float sample =
            envelope * (0.65f * std::sin(TWO_PI * synth_phase_) + 0.35f * std::sin(2.0f * TWO_PI * synth_phase_));
        level_ = std::max(level_, std::fabs(sample));
        take_.push_back(sample);
    }
}

MicTakeResult MicCaptureManager::finish_recording(const std::filesystem::path& folder,
                                                  const std::filesystem::path& also_counted) {
    recording_ = false;
    triggered_ = false;
    // assign() keeps the reserved buffer: the take never holds more than the slot capacity.
    if (take_.size() < MIC_MIN_TAKE_SAMPLES) {
        const auto phrase = synthesize_vocal_phrase();
        take_.assign(phrase.begin(), phrase.end());
    } else if (capture_rate_hz_ != TARGET_RATE_HZ) {
        const auto converted = resample_catmull_rom_48k(take_, capture_rate_hz_, SAMPLE_SLOT_CAPACITY);
        take_.assign(converted.begin(), converted.end());
    }
    const auto bounds = trim_take_bounds(take_, threshold_);
    take_.erase(take_.begin() + static_cast<std::ptrdiff_t>(bounds.end), take_.end());
    take_.erase(take_.begin(), take_.begin() + static_cast<std::ptrdiff_t>(bounds.start));

    take_number_ = std::max(next_take_number(folder, take_number_),
                            also_counted.empty() ? 0u : next_take_number(also_counted, take_number_));
    const auto name = take_file_name(take_number_);
    const auto path = folder / name;
    const auto written = save_wav_48k(path, take_);
    take_.clear();
    if (written) {
        return {std::nullopt, *written};
    }
    auto loaded = load_wav_resampled_48k(path);
    if (!loaded.ok()) {
        return {std::nullopt, loaded.error};
    }
    return {SampleSlotData::from_samples(name, path, std::move(loaded.samples)), {}};
}

}  // namespace quillmoth::sampler
