// PipeToneWriter: a sine written into a PulseAudio pipe source in real time, quiet but for the loud bursts a test asks for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <thread>

namespace quillmoth::test {

// Amplitudes of the tone: the quiet one is heard (above 0.001) but stays below the microphone's threshold
// and trim level; the loud one is well above both.
inline constexpr float PIPE_TONE_QUIET = 0.005f;
inline constexpr float PIPE_TONE_LOUD = 0.5f;

// Writes mono float samples into the FIFO of a pipe source (PulseNullSinkServer::mic_fifo), 10 ms at a
// time on absolute deadlines, from a thread of its own, until destruction.
class PipeToneWriter {
public:
    PipeToneWriter(const std::filesystem::path& fifo, std::uint32_t rate_hz, double tone_hz = 440.0);
    ~PipeToneWriter();
    PipeToneWriter(const PipeToneWriter&) = delete;
    PipeToneWriter& operator=(const PipeToneWriter&) = delete;

    bool open() const { return fd_ >= 0; }
    double tone_hz() const { return tone_hz_; }

    // The sample the writer writes at index i of its stream.
    float sample(std::size_t i) const;

    // Makes the next `length` samples loud, waits until they and `quiet_after` more have been written,
    // and returns the index of the first.
    std::size_t burst(std::size_t length, std::size_t quiet_after);

private:
    void run();

    std::uint32_t rate_;
    double tone_hz_;
    int fd_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> burst_requested_{false};
    std::atomic<std::size_t> burst_start_{SIZE_MAX / 2};
    std::atomic<std::size_t> burst_length_{0};
    std::atomic<std::size_t> written_{0};
    std::thread thread_;
};

}  // namespace quillmoth::test
