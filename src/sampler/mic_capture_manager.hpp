// MicCaptureManager: the default audio input kept open for a live meter, and takes recorded into numbered WAVs.
#pragma once

#include "ring/spsc_ring.hpp"
#include "sampler/audio_input_layer.hpp"
#include "sampler/sample_slot_data.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoth::sampler {

inline constexpr std::size_t MIC_RING_CAPACITY = 192000;        // captured samples on their way to poll_input
inline constexpr float MIC_THRESHOLD = 0.015f;                  // level at which a take starts
inline constexpr float MIC_SILENCE_PEAK = 0.001f;               // a poll whose input stays below this is silent
inline constexpr float MIC_METER_DECAY = 0.92f;                 // meter factor per poll
inline constexpr std::size_t MIC_MIN_TAKE_SAMPLES = 1200;       // 25 ms: shorter takes become the vocal phrase
inline constexpr std::size_t MIC_TRIM_LEAD_SAMPLES = 240;       // 5 ms kept before the first loud sample
inline constexpr std::size_t MIC_TRIM_TAIL_SAMPLES = 241;       // the last loud sample and 5 ms after it
inline constexpr std::size_t MIC_SYNTH_SAMPLES_PER_POLL = 768;  // at 48 kHz: 16 ms, one frame at 60 Hz
// Polls in a row that may find nothing from a running stream before the input counts as silent: hosts
// deliver in blocks longer than a frame (about a quarter of a second at 60 frames a second).
inline constexpr std::uint32_t MIC_STALLED_POLLS = 15;
inline constexpr std::string_view MIC_TAKE_PREFIX = "mic_take_";
inline constexpr std::string_view MIC_TAKE_SUFFIX = ".wav";
// What the live capture view names as the device while no input stream runs.
inline constexpr std::string_view SYNTH_MIC_DEVICE_NAME = "SYNTH MIC";

// The audio of a finished take read back from its file, or the writer's or reader's error text.
struct MicTakeResult {
    std::optional<SampleSlotData> slot;  // name "mic_take_NN.wav", source path folder/name, 48 kHz audio
    std::string error;                   // empty on success
    bool ok() const noexcept { return slot.has_value(); }
};

// The part of a take kept by the trim: [start, end).
struct TakeBounds {
    std::size_t start = 0;
    std::size_t end = 0;
};

// With g = max(threshold, 0.01): from 240 samples before the first sample with |x| >= g (0 when none)
// to 240 samples after the last one (the end when none), within the take and at least one sample long.
TakeBounds trim_take_bounds(std::span<const float> take, float threshold) noexcept;

// The number of the next take in `folder`: one after the highest of `last_number` and every
// mic_take_<digits>.wav there (names compared without regard to case). A missing folder holds none.
std::uint32_t next_take_number(const std::filesystem::path& folder, std::uint32_t last_number);
// "mic_take_" + the number as at least two digits + ".wav".
std::string take_file_name(std::uint32_t number);

// Threads: the input device's thread calls the sink (only pushing into the ring); everything else is the
// main thread's. The ring and the take are reserved at creation, so start_recording and poll_input never
// allocate; finish_recording allocates while it writes and reads the file.
//
// Creation opens the layer's default input: its default configuration (0 channels counted as 1) at
// 48000 Hz when the device offers that rate, else at the device's own rate; the device's own format
// when that is 16-bit signed or unsigned, else 32-bit float; only the first channel of each frame is
// kept. Without a layer (headless export, tests of other things) nothing is opened and the status is
// "SYNTH MIC (NO MIC)"; every other failure is reported there too (see status()). It never fails.
class MicCaptureManager {
public:
    MicCaptureManager();  // no microphone
    explicit MicCaptureManager(std::unique_ptr<AudioInputLayer> layer);
    ~MicCaptureManager();
    MicCaptureManager(MicCaptureManager&&) noexcept;
    MicCaptureManager& operator=(MicCaptureManager&&) noexcept;
    MicCaptureManager(const MicCaptureManager&) = delete;
    MicCaptureManager& operator=(const MicCaptureManager&) = delete;

    // "MIC {rate / 1000}kHz" with the rate the stream runs at, or "SYNTH MIC ({reason})", the reason
    // being "NO MIC", "IN CFG: {error}", "IN F32: {error}", "IN I16: {error}", "IN U16: {error}" or
    // "IN PLAY: {error}".
    const std::string& status() const noexcept { return status_; }
    // The input device's name while its stream runs, else SYNTH_MIC_DEVICE_NAME.
    const std::string& device_name() const noexcept { return device_name_; }
    // The rate the take is captured at: the stream's, or 48000 without one.
    std::uint32_t capture_rate_hz() const noexcept { return capture_rate_hz_; }
    bool input_running() const noexcept { return static_cast<bool>(stream_); }

    // Discards what waits in the ring, empties the take and starts a new one, untriggered.
    void start_recording() noexcept;
    // Once a frame, recording or not: drains the ring into the meter and, while recording, into the take
    // (from the first sample at or above the threshold, at most 192000 samples). A frame is silent when
    // no stream runs, when its samples all stay below 0.001, or when a running stream has sent nothing
    // for MIC_STALLED_POLLS frames. While the take has heard nothing at the threshold, a silent frame
    // appends a frame's worth of the synthetic tone in place of its samples; after that, silence is
    // recorded as it comes.
    void poll_input() noexcept;
    // Ends the take: shorter than 1200 samples it becomes the vocal phrase; it is brought to 48 kHz with
    // the WAV import's resampler when captured at another rate, trimmed (trim_take_bounds), written as
    // folder/mic_take_NN.wav and read back. NN is next_take_number of `folder` and of `also_counted` (a
    // folder the take is copied into later, which must not hold that name either), whichever is higher:
    // never the number of an existing take. The take is empty afterwards.
    MicTakeResult finish_recording(const std::filesystem::path& folder, const std::filesystem::path& also_counted = {});

    bool recording() const noexcept { return recording_; }
    bool triggered() const noexcept { return triggered_; }
    // The input level meter, 0..1.
    float level() const noexcept { return level_; }
    // The take being recorded, at capture_rate_hz(), and its length in seconds at that rate.
    std::span<const float> take() const noexcept { return take_; }
    double take_seconds() const noexcept {
        return static_cast<double>(take_.size()) / static_cast<double>(capture_rate_hz_);
    }
    // The number of the last take written or attempted (1 before the first: mic_take_01.wav is the
    // factory phrase).
    std::uint32_t take_number() const noexcept { return take_number_; }

private:
    void open_input(AudioInputLayer& layer, ring::RingProducer<float> producer);
    void append_synthetic_fill() noexcept;

    std::unique_ptr<AudioInputLayer> layer_;
    std::unique_ptr<InputStream> stream_;  // shares the ring with this end through its sink
    std::string status_ = "SYNTH MIC (NO MIC)";
    std::string device_name_{SYNTH_MIC_DEVICE_NAME};
    std::uint32_t capture_rate_hz_ = static_cast<std::uint32_t>(SAMPLE_RATE_HZ);
    ring::RingConsumer<float> ring_;
    std::vector<float> take_;  // capacity SAMPLE_SLOT_CAPACITY from creation on
    float threshold_ = MIC_THRESHOLD;
    float level_ = 0.0f;
    float synth_phase_ = 0.0f;  // 0..1
    std::uint32_t take_number_ = 1;
    std::uint32_t empty_polls_ = 0;  // polls in a row that found nothing from the running stream
    bool recording_ = false;
    bool triggered_ = false;
    bool heard_input_ = false;  // the take has reached the threshold from the input itself
};

}  // namespace quillmoth::sampler
