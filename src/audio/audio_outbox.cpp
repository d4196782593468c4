// The waiting uploads and commands of the main thread, pushed into the engine's rings as room appears.
#include "audio/audio_outbox.hpp"

#include <algorithm>

namespace quillmoth::audio {

// Two queues feed the rings, and each upload carries its own cursor, so a push cut short by a full
// ring resumes where it stopped. Commands move only once the upload queue is empty, so even an
// upload queued after a command goes out before it.
void AudioOutbox::queue_upload(std::uint8_t slot, std::span<const float> samples) {
    // Slots 3 and 19 match here, since both have 3 in their low four bits.
    const auto same_slot = [slot](const Upload& upload) { return (upload.slot & 0x0F) == (slot & 0x0F); };
    uploads_.erase(std::remove_if(uploads_.begin(), uploads_.end(), same_slot), uploads_.end());
    uploads_.push_back(Upload{slot, std::vector<float>(samples.begin(), samples.end()), 0});
}

void AudioOutbox::queue_command(const state::EngineCommand& command) { commands_.push_back(command); }

void AudioOutbox::queue_commands(std::span<const state::EngineCommand> commands) {
    commands_.insert(commands_.end(), commands.begin(), commands.end());
}

AudioOutbox::Pushed AudioOutbox::push_into(ring::RingProducer<sampler::SampleUploadChunk>& chunks,
                                           ring::RingProducer<state::EngineCommand>& commands) {
    Pushed pushed;
    while (!uploads_.empty()) {
        Upload& upload = uploads_.front();
        const std::size_t count = upload.chunk_count();
        // The cursor moves only after a successful push: with three chunks and room for two it
        // stops at 2, and the next call starts with chunk 2.
        while (upload.next_chunk < count && chunks.push(upload.chunk(upload.next_chunk))) {
            ++upload.next_chunk;
            ++pushed.chunks;
        }
        if (upload.next_chunk < count) {
            return pushed;  // the ring is full; commands wait behind this upload
        }
        uploads_.pop_front();
    }
    while (!commands_.empty() && commands.push(commands_.front())) {
        commands_.pop_front();
        ++pushed.commands;
    }
    return pushed;
}

std::size_t AudioOutbox::waiting_chunks() const noexcept {
    std::size_t total = 0;
    for (const auto& upload : uploads_) {
        // Cannot wrap below zero, because the cursor never passes the count; an unsent empty
        // upload adds 1.
        total += upload.chunk_count() - upload.next_chunk;
    }
    return total;
}

}  // namespace quillmoth::audio
