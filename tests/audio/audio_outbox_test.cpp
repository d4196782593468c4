// The outbox in front of the engine's rings: nothing lost when a ring is full, order kept, uploads first,
// a newer upload of a slot replacing the unsent rest of an older one.
#include "audio/audio_outbox.hpp"

#include "sampler/preallocated_sample_pool.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <variant>
#include <vector>

namespace quillmoth::audio {
namespace {

using sampler::SampleUploadChunk;

// The slot shifts the whole ramp by 1000003 steps of 1e-7, about 0.1 in value, so a sample that
// lands in the wrong slot or comes from another upload differs from the expected one at the same
// index.
std::vector<float> slot_audio(std::size_t slot, std::size_t n) {
    std::vector<float> samples(n);
    for (std::size_t i = 0; i < n; ++i) {
        samples[i] = static_cast<float>(slot * 1000003 + i) * 1e-7f;
    }
    return samples;
}

// Packs a sequence number into the table and row bytes, so that order can be read back at the
// engine end: 5999 becomes table 23, row 111. Numbers above 65535 would wrap and no longer be
// unique.
state::EngineCommand numbered(std::size_t i) {
    return state::SetTableRow{
        .table = static_cast<std::uint8_t>(i >> 8), .row = static_cast<std::uint8_t>(i & 0xFF), .value = {}};
}
// Undoes numbered(). std::get throws if the command holds any other alternative, so a foreign
// command fails the test instead of yielding a false number.
std::size_t number_of(const state::EngineCommand& command) {
    const auto& row = std::get<state::SetTableRow>(command);
    return (std::size_t{row.table} << 8) | row.row;
}

// The engine side as the live engine behaves: per frame up to 64 chunks, then, once no chunk waits, the
// commands that were waiting when the frame began.
struct EngineSide {
    ring::RingConsumer<SampleUploadChunk> chunks;
    ring::RingConsumer<state::EngineCommand> commands;
    std::unique_ptr<sampler::PreallocatedSamplePool> pool = std::make_unique<sampler::PreallocatedSamplePool>();
    std::vector<std::size_t> command_numbers;
    std::size_t chunks_applied = 0;

    void render_frames(std::size_t frames) {
        for (std::size_t f = 0; f < frames; ++f) {
            // Counted before the chunks are drained, and this is the ring's only reader during a
            // frame, so the count also guarantees that each pop below finds a command.
            std::size_t waiting = commands.read_available();
            chunks_applied += sampler::drain_upload_chunks(chunks, *pool);
            // Commands stay in the ring for a later frame while chunks remain, so a command never
            // takes effect before an upload that was pushed ahead of it.
            if (chunks.read_available() > 0) {
                continue;
            }
            while (waiting-- > 0) {
                command_numbers.push_back(number_of(*commands.pop()));
            }
        }
    }
};

struct Rings {
    ring::RingEnds<SampleUploadChunk> chunks = ring::make_spsc_ring<SampleUploadChunk>(sampler::UPLOAD_RING_CAPACITY);
    ring::RingEnds<state::EngineCommand> commands =
        ring::make_spsc_ring<state::EngineCommand>(state::COMMAND_RING_CAPACITY);
    // Must stay declared after both rings: its initializer copies their consumer ends, and members
    // are initialized in declaration order.
    EngineSide engine = make_engine_side();

    EngineSide make_engine_side() {
        EngineSide side;
        side.chunks = chunks.consumer;
        side.commands = commands.consumer;
        return side;
    }
};

TEST(AudioOutbox, AFullProjectLoadAndABusySyncArriveWholeAndInOrderWithinAFewFlushes) {
    Rings rings;
    AudioOutbox outbox;
    for (std::size_t slot = 0; slot < 16; ++slot) {
        outbox.queue_upload(static_cast<std::uint8_t>(slot), slot_audio(slot, sampler::SAMPLE_SLOT_CAPACITY));
    }
    std::vector<state::EngineCommand> sync;
    for (std::size_t i = 0; i < 6000; ++i) {
        sync.push_back(numbered(i));
    }
    outbox.queue_commands(sync);
    // 16 full slots of 3000 chunks each.
    EXPECT_EQ(outbox.waiting_chunks(), 48000u);

    // One interface frame at 60 Hz is 800 engine frames at 48 kHz.
    int flushes = 0;
    // The limit of 100 ends the loop if the outbox stops making progress; the tighter bound on
    // flushes is checked afterwards.
    while (!outbox.empty() && flushes < 100) {
        const auto pushed = outbox.push_into(rings.chunks.producer, rings.commands.producer);
        if (pushed.commands > 0) {
            EXPECT_EQ(outbox.waiting_chunks(), 0u) << "a command went before the samples queued ahead of it";
        }
        ++flushes;
        // Draining makes room for the next flush. 800 frames can take 51200 chunks, more than the
        // whole load, so the rings' capacity sets the number of flushes, not the engine's pace.
        rings.engine.render_frames(800);
    }
    EXPECT_LE(flushes, 6);
    ASSERT_EQ(rings.engine.chunks_applied, 48000u);
    ASSERT_EQ(rings.engine.command_numbers.size(), 6000u);
    for (std::size_t i = 0; i < 6000; ++i) {
        ASSERT_EQ(rings.engine.command_numbers[i], i);
    }
    for (std::size_t slot = 0; slot < 16; ++slot) {
        const auto expected = slot_audio(slot, sampler::SAMPLE_SLOT_CAPACITY);
        ASSERT_EQ(rings.engine.pool->length(slot), expected.size());
        // A stride of 997 keeps the check short, and since it is no multiple of the 64-sample
        // chunk it hits varying positions within chunks. It can step over the end, hence the
        // separate check of the last sample.
        for (std::size_t i = 0; i < expected.size(); i += 997) {
            ASSERT_EQ(rings.engine.pool->sample(slot, i), expected[i]) << slot << " " << i;
        }
        ASSERT_EQ(rings.engine.pool->sample(slot, expected.size() - 1), expected.back());
    }
}

TEST(AudioOutbox, ANewUploadOfASlotReplacesAWaitingOneOfTheSameEngineSlot) {
    Rings rings;
    AudioOutbox outbox;
    outbox.queue_upload(19, slot_audio(9, 64 * 20000));  // the engine stores slot 19 in slot 3
    outbox.queue_upload(5, slot_audio(5, 640));
    outbox.queue_upload(3, slot_audio(7, 128));
    // 640 samples make 10 chunks and 128 make 2; the 20000 chunks queued for slot 19 are gone,
    // while slot 5 keeps its own.
    EXPECT_EQ(outbox.waiting_chunks(), 12u);
    outbox.push_into(rings.chunks.producer, rings.commands.producer);
    // One frame is enough, as 12 chunks are below the 64 a frame can take.
    rings.engine.render_frames(1);
    EXPECT_TRUE(outbox.empty());
    EXPECT_EQ(rings.engine.chunks_applied, 12u);
    EXPECT_EQ(rings.engine.pool->length(3), 128u);
    const auto newest = slot_audio(7, 128);
    for (std::size_t i = 0; i < 128; ++i) {
        ASSERT_EQ(rings.engine.pool->sample(3, i), newest[i]);
    }
    EXPECT_EQ(rings.engine.pool->length(5), 640u);
}

TEST(AudioOutbox, ReplacingAPartlySentUploadStartsTheNewOneFromItsFirstChunk) {
    auto chunks = ring::make_spsc_ring<SampleUploadChunk>(100);
    auto commands = ring::make_spsc_ring<state::EngineCommand>(8);
    AudioOutbox outbox;
    outbox.queue_upload(2, slot_audio(2, 64 * 250));
    outbox.queue_command(numbered(1));
    outbox.push_into(chunks.producer, commands.producer);
    // The ring took 100 of the 250 chunks.
    EXPECT_EQ(outbox.waiting_chunks(), 150u);
    EXPECT_EQ(commands.consumer.read_available(), 0u);  // the command waits behind the upload

    outbox.queue_upload(2, slot_audio(8, 64 * 3));
    // The 150 unsent chunks are dropped; the 100 already in the ring are out of the outbox's
    // reach.
    EXPECT_EQ(outbox.waiting_chunks(), 3u);
    // Removes the old upload's chunks, which frees the ring and makes the next chunk popped the
    // first of the new upload.
    for (int i = 0; i < 100; ++i) {
        (void)chunks.consumer.pop();
    }
    const auto pushed = outbox.push_into(chunks.producer, commands.producer);
    EXPECT_EQ(pushed.chunks, 3u);
    // With the last chunk pushed, the waiting command follows in the same call.
    EXPECT_EQ(pushed.commands, 1u);
    const auto first = chunks.consumer.pop();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->offset, 0u);
    EXPECT_EQ(first->total_len, 192u);
}

TEST(AudioOutbox, CommandsBeyondTheRingWaitInOrder) {
    auto chunks = ring::make_spsc_ring<SampleUploadChunk>(4);
    auto commands = ring::make_spsc_ring<state::EngineCommand>(4);
    AudioOutbox outbox;
    for (std::size_t i = 0; i < 10; ++i) {
        outbox.queue_command(numbered(i));
    }
    std::vector<std::size_t> seen;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(outbox.push_into(chunks.producer, commands.producer).commands, 4u);
        // Queued while older commands still wait, so it must line up behind them: the rounds push
        // 0-3, then 4-7, then 8, 9, 100 and 101, which leaves 102 for the push after the loop.
        outbox.queue_command(numbered(100 + static_cast<std::size_t>(round)));
        // Emptying the ring lets each round push a full four again.
        while (auto command = commands.consumer.pop()) {
            seen.push_back(number_of(*command));
        }
    }
    outbox.push_into(chunks.producer, commands.producer);
    while (auto command = commands.consumer.pop()) {
        seen.push_back(number_of(*command));
    }
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 101, 102}));
    EXPECT_TRUE(outbox.empty());
}

}  // namespace
}  // namespace quillmoth::audio
