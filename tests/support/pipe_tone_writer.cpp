// The pipe source's tone writer: the writing thread and the bursts.
#include "support/pipe_tone_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillmoth::test {

using namespace std::chrono_literals;

// Streams a sine into a FIFO from a background thread while the test thread steers its loudness
// through atomics. burst posts a length and a request flag, run answers with the start index, and
// sample picks the amplitude from that range. With no reader on the pipe the non-blocking open
// fails and no thread starts, so open() must be true before burst is called.
PipeToneWriter::PipeToneWriter(const std::filesystem::path& fifo, std::uint32_t rate_hz, double tone_hz)
    : rate_(rate_hz), tone_hz_(tone_hz), fd_(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) {
    if (fd_ >= 0) {
        thread_ = std::thread([this] { run(); });
    }
}

PipeToneWriter::~PipeToneWriter() {
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

float PipeToneWriter::sample(std::size_t i) const {
    const bool loud = i >= burst_start_ && i < burst_start_ + burst_length_;
    return (loud ? PIPE_TONE_LOUD : PIPE_TONE_QUIET) *
           static_cast<float>(std::sin(2.0 * std::numbers::pi * tone_hz_ * static_cast<double>(i) / rate_));
}

std::size_t PipeToneWriter::burst(std::size_t length, std::size_t quiet_after) {
    burst_length_ = length;
    burst_requested_ = true;
    while (burst_requested_ && !stop_) {
        std::this_thread::sleep_for(1ms);
    }
    const std::size_t until = burst_start_ + length + quiet_after;
    while (written_ < until && !stop_) {
        std::this_thread::sleep_for(5ms);
    }
    return burst_start_;
}

void PipeToneWriter::run() {
    const std::size_t chunk = rate_ / 100;
    std::vector<float> block(chunk);
    auto next = std::chrono::steady_clock::now();
    std::size_t index = 0;
    while (!stop_) {
        if (burst_requested_) {
            // The start is stored before the flag is cleared, so the waiting burst reads the new
            // index. It falls on a block boundary: at 48000 Hz, a multiple of 480.
            burst_start_ = index;
            burst_requested_ = false;
        }
        for (std::size_t k = 0; k < chunk; ++k) {
            block[k] = sample(index + k);
        }
        // The server reads the pipe as the data comes; a full pipe (a stalled server) loses the block.
        (void)!::write(fd_, block.data(), block.size() * sizeof(float));
        // The index advances even when the write fails, which keeps sample positions tied to
        // elapsed time.
        index += chunk;
        written_ = index;
        next += 10ms;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace quillmoth::test
