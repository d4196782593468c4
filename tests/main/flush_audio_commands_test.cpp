// The flush from the model into the bridge on a fake host: nothing lost when the rings are full, and the
// model's lists emptied with their room kept.
#include "main/flush_audio_commands.hpp"

#include "support/fake_audio_host.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace quillmoth::app {
namespace {

TEST(FlushAudioCommands, AFlushLargerThanTheRingsReachesTheEngineOverAFewFrames) {
    auto state = std::make_shared<test::FakeAudioHostState>();
    state->supported = std::vector<audio::SupportedOutputConfig>{
        {2, 44100, 48000, audio::SampleFormat::F32, audio::BufferSizeRange{64, 4096}}};
    const auto bridge =
        std::make_unique<audio::AudioBridge>(std::make_unique<test::FakeAudioHost>(state), test::PULLED_BY_TEST);
    auto model = std::make_unique<state::TrackerModel>();
    for (std::size_t slot = 0; slot < sampler::NUM_SAMPLE_SLOTS; ++slot) {
        model->sample_slots[slot].samples.assign(sampler::SAMPLE_SLOT_CAPACITY, 0.25f);
        model->pending_uploads.push_back(static_cast<std::uint8_t>(slot));
    }
    // Every step of every phrase holds a note: the full sync is about twice the command ring.
    for (auto& phrase : model->phrases) {
        for (auto& step : phrase) {
            step.note = 0x30;
        }
    }
    model->queue_full_audio_sync();
    model->pending_commands.push_back(state::Transport{.start_row = 0, .playing = true});
    ASSERT_GT(model->pending_commands.size(), state::COMMAND_RING_CAPACITY);
    const auto reserved = model->pending_commands.capacity();

    flush_audio_commands(*model, *bridge);
    EXPECT_TRUE(model->pending_uploads.empty());
    EXPECT_TRUE(model->pending_commands.empty());
    EXPECT_EQ(model->pending_commands.capacity(), reserved);
    EXPECT_GT(bridge->waiting_chunks(), 0u);

    std::vector<float> buffer(2 * 800);  // one interface frame of audio at 60 frames a second
    int frames = 0;
    for (; frames < 10 && (bridge->waiting_chunks() > 0 || bridge->waiting_commands() > 0); ++frames) {
        state->renderer.load()->render(buffer.data(), buffer.size());
        flush_audio_commands(*model, *bridge);
    }
    EXPECT_LE(frames, 5);
    EXPECT_EQ(bridge->waiting_chunks(), 0u);
    EXPECT_EQ(bridge->waiting_commands(), 0u);
    for (int i = 0; i < 3; ++i) {
        state->renderer.load()->render(buffer.data(), buffer.size());
    }
    ASSERT_TRUE(bridge->poll_telemetry());
    EXPECT_TRUE(bridge->latest().playing);  // the transport, queued last, arrived after everything else
}

}  // namespace
}  // namespace quillmoth::app
