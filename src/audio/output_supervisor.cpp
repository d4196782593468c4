// The live engine's output: the stream attempts, the device callback's share of the engine, and the watch.
#include "audio/output_supervisor.hpp"

#include "audio/fallback_clock.hpp"
#include "audio/output_plan.hpp"
#include "audio/output_sample_conversion.hpp"
#include "dsp/nonblocking.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <thread>
#include <utility>

namespace quillmoth::audio {
namespace {

using namespace std::chrono_literals;

// The device's side of the live engine: one engine frame per group of `channels` samples while the
// ownership says the engine is the device's, silence otherwise.
class EngineOutputRenderer final : public OutputRenderer {
public:
    EngineOutputRenderer(EngineOwnership& ownership, const std::unique_ptr<AudioEngineCore>& engine,
                         StreamSignals& signals, SampleFormat format, std::uint32_t channels)
        : ownership_(ownership), engine_(engine), signals_(signals), format_(format), channels_(channels) {}

    bool render(void* samples, std::size_t sample_count) noexcept QM_NONBLOCKING override {
        signals_.callbacks.fetch_add(1, std::memory_order_relaxed);
        signals_.frames.fetch_add(sample_count / std::max<std::uint32_t>(channels_, 1), std::memory_order_relaxed);
        if (!ownership_.try_enter(EngineRenderer::Device)) {
            write_silence(samples, sample_count);
            return !signals_.given_up.load(std::memory_order_acquire);
        }
        AudioEngineCore& engine = *engine_;
        // Exactly the frames this buffer holds (a short last group takes a whole frame), rendered a block
        // at a time into the renderer's own scratch.
        const std::size_t step = std::max<std::uint32_t>(channels_, 1);
        std::size_t frames_left = (sample_count + step - 1) / step;
        std::size_t next = 0;
        std::size_t filled = 0;
        const auto next_frame = [&]() -> const RenderedFrame& {
            if (next == filled) {
                filled = std::min(frames_left, block_.size());
                engine.render_block(std::span(block_.data(), filled));
                frames_left -= filled;
                next = 0;
            }
            return block_[next++];
        };
        switch (format_) {
            case SampleFormat::I16:
                fill_interleaved(std::span(static_cast<std::int16_t*>(samples), sample_count), channels_, next_frame);
                break;
            case SampleFormat::U16:
                fill_interleaved(std::span(static_cast<std::uint16_t*>(samples), sample_count), channels_, next_frame);
                break;
            default:
                fill_interleaved(std::span(static_cast<float*>(samples), sample_count), channels_, next_frame);
                break;
        }
        ownership_.leave(EngineRenderer::Device);
        return !signals_.given_up.load(std::memory_order_acquire);
    }

    void stream_failed() noexcept override {
        // The engine leaves the device here, on whichever thread the layer reports from: a stream whose
        // server refuses every buffer calls back as fast as it can, and each such buffer would push the
        // song on.
        signals_.given_up.store(true, std::memory_order_release);
        ownership_.revoke(EngineRenderer::Device);
    }

private:
    void write_silence(void* samples, std::size_t sample_count) const noexcept {
        switch (format_) {
            case SampleFormat::I16: std::fill_n(static_cast<std::int16_t*>(samples), sample_count, 0); break;
            case SampleFormat::U16: std::fill_n(static_cast<std::uint16_t*>(samples), sample_count, U16_SILENCE); break;
            default: std::fill_n(static_cast<float*>(samples), sample_count, 0.0f); break;
        }
    }

    EngineOwnership& ownership_;
    // The supervisor's engine, built once the first stream plays: read only after try_enter, whose acquire
    // makes the grant's release (after the engine was built) visible.
    const std::unique_ptr<AudioEngineCore>& engine_;
    StreamSignals& signals_;
    SampleFormat format_;
    std::uint32_t channels_;
    std::array<RenderedFrame, 128> block_{};
};

const char* stream_failure_prefix(SampleFormat format) {
    switch (format) {
        case SampleFormat::I16: return "STREAM I16: ";
        case SampleFormat::U16: return "STREAM U16: ";
        default: return "STREAM F32: ";
    }
}

std::string upper_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

constexpr std::string_view REALTIME_REFUSED = " RT REFUSED";

}  // namespace

OutputSupervisor::OutputSupervisor(std::unique_ptr<AudioDeviceLayer> layer, state::EngineSideEnds engine_ends,
                                   OutputWatchTiming timing, Clock::time_point now)
    : timing_(timing), engine_ends_(std::move(engine_ends)), layer_(std::move(layer)) {
    first_host_ = upper_case(layer_->host_name());
    for (const auto& host : layer_->hosts_without_devices()) {
        hosts_without_devices_.push_back(upper_case(host));
    }
    if (const auto failure = open_stream(now)) {
        engine_ = std::make_unique<AudioEngineCore>(FALLBACK_SAMPLE_RATE, std::move(engine_ends_));
        clock_reason_ = *failure;
        phase_ = Phase::Clock;
        next_attempt_ = now + timing_.reopen_interval;
        move_engine(EngineRenderer::Clock);
    } else {
        phase_ = Phase::Device;
        move_engine(EngineRenderer::Device);
    }
    refresh_status();
}

OutputSupervisor::~OutputSupervisor() {
    stream_.reset();
    retired_stream_.reset();
}

std::optional<std::string> OutputSupervisor::open_stream(Clock::time_point now) {
    const std::string host = upper_case(layer_->host_name());
    const auto device = layer_->default_output_device();
    if (!device) {
        return "NO AUDIO DEVICE";
    }
    const auto plan = choose_output_plan(*layer_, *device, engine_ ? engine_->sample_rate() : PREFERRED_SAMPLE_RATE);
    if (!plan.plan) {
        return plan.failure_reason;
    }
    const StreamRequest& request = plan.plan->request;
    auto signals = std::make_unique<StreamSignals>();
    auto built = layer_->build_output_stream(
        *device, request,
        std::make_unique<EngineOutputRenderer>(ownership_, engine_, *signals, request.format, request.channels));
    if (!built.value) {
        return stream_failure_prefix(request.format) + built.error;
    }
    auto stream = std::move(*built.value);
    const std::uint32_t rate = stream->sample_rate();
    if (engine_ && rate != engine_->sample_rate()) {
        // The engine cannot change its rate without starting again, and it must keep the song's state.
        return "RATE ERR: " + std::to_string(rate) + " HZ, ENGINE " + std::to_string(engine_->sample_rate()) + " HZ";
    }
    if (const auto error = stream->play()) {
        return "PLAY ERR: " + *error;
    }
    // Built after the stream opened, at the rate it really runs at; until it is granted the device, the
    // callbacks write silence.
    if (!engine_) {
        engine_ = std::make_unique<AudioEngineCore>(rate, std::move(engine_ends_));
    }
    const std::uint32_t frames = stream->buffer_frames();
    device_status_ = host + " " + std::to_string(rate / 1000) + "kHz/" + std::to_string(frames) + "f";
    device_priority_.reset();
    stream_rate_ = rate;
    const auto four_buffers = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(4.0 * frames / std::max<std::uint32_t>(rate, 1)));
    stall_after_ = std::max<Clock::duration>(timing_.min_stall, four_buffers);
    seen_callbacks_ = 0;
    last_callback_at_ = now;
    window_start_ = now;
    window_start_frames_ = 0;
    signals_ = std::move(signals);
    stream_ = std::move(stream);
    return std::nullopt;
}

void OutputSupervisor::step(Clock::time_point now) {
    if (stream_) {
        watch_stream(now);
    } else if (now >= next_attempt_) {
        reopen(now);
    }
    if (engine_target_ && ownership_.grant(*engine_target_)) {
        engine_target_.reset();
    }
    refresh_status();
}

void OutputSupervisor::watch_stream(Clock::time_point now) {
    const auto callbacks = signals_->callbacks.load(std::memory_order_relaxed);
    const bool called_back = callbacks != seen_callbacks_;
    if (called_back) {
        seen_callbacks_ = callbacks;
        last_callback_at_ = now;
    }
    if (signals_->given_up.load(std::memory_order_acquire)) {
        give_up_stream("STREAM LOST", now);
        return;
    }
    if (!stream_->running()) {
        give_up_stream("STREAM STOPPED", now);
        return;
    }
    if (now - window_start_ >= timing_.runaway_window) {
        const auto frames = signals_->frames.load(std::memory_order_relaxed);
        const double seconds = std::chrono::duration<double>(now - window_start_).count();
        const double burst = std::chrono::duration<double>(timing_.runaway_burst).count();
        const double allowed = stream_rate_ * (timing_.runaway_speed * seconds + burst);
        if (static_cast<double>(frames - window_start_frames_) > allowed) {
            give_up_stream("STREAM RUNAWAY", now);
            return;
        }
        window_start_ = now;
        window_start_frames_ = frames;
    }
    if (!device_priority_ && callbacks > 0) {
        device_priority_ = stream_->callback_priority();
    }
    if (phase_ == Phase::Device && now - last_callback_at_ > stall_after_) {
        phase_ = Phase::Covering;
        clock_reason_ = "STREAM STALLED";
        move_engine(EngineRenderer::Clock);
    } else if (phase_ == Phase::Covering && called_back) {
        phase_ = Phase::Device;
        move_engine(EngineRenderer::Device);
    }
}

void OutputSupervisor::give_up_stream(std::string reason, Clock::time_point now) {
    // The renderer's next buffer tells the layer to stop calling (a runaway stream has not said so).
    signals_->given_up.store(true, std::memory_order_release);
    move_engine(EngineRenderer::Clock);
    retired_stream_ = std::move(stream_);
    retired_signals_ = std::move(signals_);
    phase_ = Phase::Clock;
    clock_reason_ = std::move(reason);
    next_attempt_ = now + timing_.reopen_interval;
}

void OutputSupervisor::reopen(Clock::time_point now) {
    retired_stream_.reset();
    retired_signals_.reset();
    layer_->rescan();
    if (const auto failure = open_stream(now)) {
        clock_reason_ = *failure;
        next_attempt_ = now + timing_.reopen_interval;
        return;
    }
    // The clock plays on until the new stream's first callback shows that it really runs.
    phase_ = Phase::Covering;
}

void OutputSupervisor::move_engine(EngineRenderer to) {
    const auto from = to == EngineRenderer::Device ? EngineRenderer::Clock : EngineRenderer::Device;
    ownership_.revoke(from);
    engine_target_ = to;
    if (ownership_.grant(to) || ownership_.holder() == to) {
        engine_target_.reset();
    }
}

void OutputSupervisor::close_engine() noexcept {
    engine_target_.reset();
    while (true) {
        ownership_.revoke(EngineRenderer::Device);
        ownership_.revoke(EngineRenderer::Clock);
        if (ownership_.close()) {
            return;
        }
        // A buffer is being rendered: it ends within one buffer's time.
        std::this_thread::sleep_for(100us);
    }
}

void OutputSupervisor::refresh_status() {
    on_clock_ = phase_ != Phase::Device;
    const auto refused = [](std::optional<ThreadPriority> priority) {
        return priority && *priority != ThreadPriority::RealTime;
    };
    if (on_clock_) {
        status_ = "CLOCK (" + clock_reason_ + ")";
        if (refused(clock_priority_.load())) {
            status_ += REALTIME_REFUSED;
        }
    } else {
        status_ = device_status_;
        if (refused(device_priority_)) {
            status_ += REALTIME_REFUSED;
        }
    }
}

}  // namespace quillmoth::audio
