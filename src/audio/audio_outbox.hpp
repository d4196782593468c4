// AudioOutbox: sample uploads and engine commands waiting for room in the engine's rings, kept in order.
#pragma once

#include "ring/spsc_ring.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "state/engine_command.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace quillmoth::audio {

// Main thread only. Whatever does not fit into a ring stays here and goes first on the next push, so a
// project load (16 full slots are 48000 chunks, the chunk ring holds 16384) or a busy song's full sync
// (the command ring holds 4096) reaches the engine whole over a few pushes, in order. Uploads travel
// before commands: no command is pushed while an upload queued before it is still waiting, so the
// commands of a flush never overtake that flush's samples; the engine in turn applies no command while
// chunks pushed ahead of it are still in its ring.
class AudioOutbox {
public:
    // Queues a copy of a slot's audio. An unsent rest of an earlier upload to the same slot (slot AND 15,
    // as the engine stores it) is dropped: the new audio replaces it, from its first chunk. An empty
    // upload empties the engine's slot: it is sent as one chunk without samples (make_emptying_chunk),
    // so audio a project load or any other change took out of a slot does not keep playing from it.
    void queue_upload(std::uint8_t slot, std::span<const float> samples);
    void queue_command(const state::EngineCommand& command);
    void queue_commands(std::span<const state::EngineCommand> commands);

    struct Pushed {
        std::size_t chunks = 0;
        std::size_t commands = 0;
    };
    // Pushes chunks while the chunk ring has room, then, once no upload waits, commands while the
    // command ring has room. Never blocks.
    Pushed push_into(ring::RingProducer<sampler::SampleUploadChunk>& chunks,
                     ring::RingProducer<state::EngineCommand>& commands);

    std::size_t waiting_chunks() const noexcept;
    std::size_t waiting_commands() const noexcept { return commands_.size(); }
    bool empty() const noexcept { return uploads_.empty() && commands_.empty(); }

private:
    struct Upload {
        std::uint8_t slot = 0;
        std::vector<float> samples;
        std::size_t next_chunk = 0;
        std::size_t chunk_count() const noexcept {
            return samples.empty() ? 1 : sampler::upload_chunk_count(samples.size());
        }
        sampler::SampleUploadChunk chunk(std::size_t index) const {
            return samples.empty() ? sampler::make_emptying_chunk(slot)
                                   : sampler::make_upload_chunk(slot, samples, index);
        }
    };
    std::deque<Upload> uploads_;
    std::deque<state::EngineCommand> commands_;
};

}  // namespace quillmoth::audio
