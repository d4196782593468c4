// Construction of the engine and the frame render: voices, insert racks, strips, sends, master, meters.
#include "audio/audio_engine_core.hpp"

#include "dsp/denormal_guard.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmoth::audio {

namespace {

float frame_peak(dsp_mixer::StereoFrame frame) { return std::max(std::fabs(frame.left), std::fabs(frame.right)); }

}  // namespace

StripLevels strip_levels(const state::ChannelStrip& strip) noexcept {
    return {.volume = byte_level(strip.volume),
            .pan = byte_level(strip.pan),
            .send_chorus = byte_level(strip.send_chorus),
            .send_delay = byte_level(strip.send_delay),
            .send_reverb = byte_level(strip.send_reverb),
            .mute = strip.mute,
            .solo = strip.solo};
}

PanGains pan_gains(float pan) noexcept {
    const float p = std::clamp(pan, 0.02f, 0.98f);
    return {std::min(2.0f * (1.0f - p), 1.4f), std::min(2.0f * p, 1.4f)};
}

InstrumentSendShares instrument_send_shares(const state::InstrumentSlot& slot) noexcept {
    return {byte_level(slot.send_chorus) * 0.5f, byte_level(slot.send_delay) * 0.5f,
            byte_level(slot.send_reverb) * 0.5f};
}

AudioEngineCore::AudioEngineCore(std::uint32_t sample_rate, ring::RingConsumer<state::EngineCommand> commands,
                                 ring::RingConsumer<sampler::SampleUploadChunk> sample_chunks,
                                 ring::RingProducer<state::AudioTelemetry> telemetry,
                                 ring::RingProducer<midi::MidiPacket> midi_out)
    : sample_rate_(std::max(sample_rate, MIN_ENGINE_SAMPLE_RATE)),
      commands_(std::move(commands)),
      sample_chunks_(std::move(sample_chunks)),
      telemetry_(std::move(telemetry)),
      midi_out_(std::move(midi_out)),
      pool_(std::make_shared<sampler::PreallocatedSamplePool>()),
      song_(std::make_unique<SongMirror>()),
      voice_piece_(std::make_unique<VoicePiece>()),
      racks_(std::make_unique<dsp_mixer::TrackInsertRackBank>(static_cast<float>(sample_rate_))),
      lanes_(std::make_unique<dsp_mixer::TrackFrames>()),
      global_fx_(static_cast<float>(sample_rate_)),
      scope_(std::make_unique<std::array<std::array<float, 2>, state::SCOPE_FRAMES>>()),
      telemetry_interval_(std::max(sample_rate_ / TELEMETRY_RECORDS_PER_SECOND, MIN_TELEMETRY_INTERVAL_FRAMES)),
      telemetry_record_(std::make_unique<state::AudioTelemetry>()) {
    const auto rate = static_cast<float>(sample_rate_);
    voices_.reserve(state::NUM_TRACKS);
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        voices_.emplace_back(rate, pool_);
    }
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        set_strip(t, state::ChannelStrip{});
    }
    send_shares_.fill(instrument_send_shares(state::InstrumentSlot{}));
    samples_per_tick_ = static_cast<double>(sample_rate_) * 60.0 / (static_cast<double>(bpm_) * TICKS_PER_BEAT);
    // The delay follows the clock that actually runs, not the send unit's own starting tempo.
    global_fx_.set_bpm(bpm_);
}

AudioEngineCore::AudioEngineCore(std::uint32_t sample_rate, state::EngineSideEnds ends)
    : AudioEngineCore(sample_rate, std::move(ends.commands), std::move(ends.sample_chunks), std::move(ends.telemetry),
                      std::move(ends.midi_out)) {}

RenderedFrame AudioEngineCore::render_stereo_frame_with_stems() noexcept QM_NONBLOCKING {
    RenderedFrame frame;
    render_block(std::span(&frame, 1));
    return frame;
}

void AudioEngineCore::render_block(std::span<RenderedFrame> frames) noexcept QM_NONBLOCKING {
    dsp::disable_denormals();
    std::size_t done = 0;
    while (done < frames.size()) {
        const std::size_t piece = start_piece(std::min(frames.size() - done, PIECE_FRAMES));
        render_piece(frames.data() + done, piece);
        done += piece;
    }
}

std::size_t AudioEngineCore::start_piece(std::size_t limit) noexcept {
    // The model sends a slot's samples before the commands queued after them (a load's full sync, the
    // play that follows it), but the chunks arrive 64 a frame: the commands wait until every chunk
    // ahead of them is stored, or a note could fire from a slot that has not arrived. Counting them
    // before the drain makes that exact: each command counted was pushed after its chunks, so an empty
    // chunk ring after the drain means they are all in the pool.
    const std::size_t commands_waiting = commands_.read_available();
    sampler::drain_upload_chunks(sample_chunks_, *pool_);
    if (sample_chunks_.read_available() != 0) {
        // More chunks wait: every frame takes the next 64 of them, so the piece is this one frame.
        if (playing_) {
            advance_clock();
        }
        return 1;
    }
    apply_commands(commands_waiting);
    if (!playing_) {
        return limit;
    }
    advance_clock();
    // The following frames advance the clock exactly as they would one at a time, up to the frame on
    // which the next tick lands: that one starts the next piece.
    std::size_t frames = 1;
    while (frames < limit) {
        const double next = tick_accumulator_ + 1.0;
        if (next >= samples_per_tick_) {
            break;
        }
        tick_accumulator_ = next;
        ++frames;
    }
    return frames;
}

void AudioEngineCore::set_strip(std::size_t track, const state::ChannelStrip& strip) noexcept {
    strips_[track] = strip_levels(strip);
    strip_pan_gains_[track] = pan_gains(strips_[track].pan);
    solo_active_ = std::any_of(strips_.begin(), strips_.end(), [](const StripLevels& s) { return s.solo; });
}

void AudioEngineCore::render_piece(RenderedFrame* out, std::size_t frames) noexcept {
    // Nothing but the sequencer changes a voice from outside, and it only runs where a piece starts, so
    // each voice renders the whole piece on its own. Muted tracks still drive their MIDI OUT instrument:
    // only the audio is muted.
    VoicePiece& piece = *voice_piece_;
    midi::MidiPacket packet;
    piece.any_sounding = false;
    for (std::size_t j = 0; j < state::NUM_TRACKS; ++j) {
        piece.sounding[j] = voices_[j].render_block(std::span(piece.frames[j].data(), frames));
        piece.any_sounding |= piece.sounding[j];
        while (voices_[j].queued_midi_count() > 0 && voices_[j].pop_midi_packet(packet)) {
            midi_out_.push(packet);
            if (observer_ != nullptr && packet.len == 3 && (packet.bytes[0] & 0xF0) == 0xB0) {
                fire_event(FiredEngineEvent::Kind::Controller, j, packet.bytes[1], packet.bytes[2]);
            }
        }
    }

    // What the mix needs of each track holds still over the piece: which tracks can be heard at all (a
    // silent voice gives (0, 0), which the racks keep and the mix skips), their gains and sends.
    // A CHO, DLY or REV override replaces the whole send; otherwise half the instrument's send joins the
    // strip's.
    piece.audible_count = 0;
    for (std::size_t j = 0; j < state::NUM_TRACKS; ++j) {
        const StripLevels& strip = strips_[j];
        if (!piece.sounding[j] || (solo_active_ && !strip.solo) || strip.mute) {
            continue;
        }
        const synth::StepModifiers& mods = tracks_[j].modifiers;
        const InstrumentSendShares& inst = send_shares_[tracks_[j].instrument];
        const PanGains gains = strip_pan_gains_[j];
        piece.audible[piece.audible_count++] = {
            .track = j,
            .gain_left = gains.left,
            .gain_right = gains.right,
            .volume = strip.volume,
            .chorus = mods.chorus_on ? mods.chorus : std::min(inst.chorus + strip.send_chorus, 1.0f),
            .delay = mods.delay_on ? mods.delay : std::min(inst.delay + strip.send_delay, 1.0f),
            .reverb = mods.reverb_on ? mods.reverb : std::min(inst.reverb + strip.send_reverb, 1.0f)};
    }
    for (std::size_t i = 0; i < frames; ++i) {
        mix_frame(i, out[i]);
    }
}

void AudioEngineCore::mix_frame(std::size_t index, RenderedFrame& frame) noexcept {
    frame = RenderedFrame{};
    dsp_mixer::TrackFrames& lanes = *lanes_;
    const VoicePiece& piece = *voice_piece_;
    for (std::size_t j = 0; j < state::NUM_TRACKS; ++j) {
        track_peaks_[j] *= METER_DECAY;
    }
    // The bank leaves a lane that is exactly (0, 0) untouched, state and all, so with every voice silent
    // there is nothing for it to do.
    if (piece.any_sounding) {
        for (std::size_t j = 0; j < state::NUM_TRACKS; ++j) {
            // A silent voice's frame is (0, 0), as its render_frame would give.
            const synth::StereoFrame voiced =
                piece.sounding[j] ? piece.frames[j][index] : synth::StereoFrame{0.0f, 0.0f};
            lanes.left.v[j] = voiced[0];
            lanes.right.v[j] = voiced[1];
        }
        racks_->process(lanes);
    }

    dsp_mixer::MixerBuses buses;
    for (std::size_t k = 0; k < piece.audible_count; ++k) {
        const AudibleTrack& a = piece.audible[k];
        const std::size_t j = a.track;
        const float left = lanes.left.v[j];
        const float right = lanes.right.v[j];
        if (left == 0.0f && right == 0.0f) {
            continue;
        }
        const dsp_mixer::StereoFrame out{left * a.gain_left * a.volume, right * a.gain_right * a.volume};
        frame.stems[j] = {out.left, out.right};
        track_peaks_[j] = std::max(track_peaks_[j], std::min(frame_peak(out), 1.0f));

        if (send_tap_ != nullptr) {
            (*send_tap_)[j] = {a.chorus, a.delay, a.reverb};
        }

        buses.dry.left += out.left;
        buses.dry.right += out.right;
        buses.chorus.left += out.left * a.chorus;
        buses.chorus.right += out.right * a.chorus;
        buses.delay.left += out.left * a.delay;
        buses.delay.right += out.right * a.delay;
        buses.reverb.left += out.left * a.reverb;
        buses.reverb.right += out.right * a.reverb;
    }

    const dsp_mixer::StereoFrame master = global_fx_.process(buses);
    frame.master = {master.left, master.right};
    update_meters_and_scope(buses, master);
    count_telemetry_frame();
    ++frames_rendered_;
}

void AudioEngineCore::update_meters_and_scope(const dsp_mixer::MixerBuses& buses,
                                              dsp_mixer::StereoFrame master) noexcept {
    const std::array<float, 4> peaks = {frame_peak(buses.chorus), frame_peak(buses.delay), frame_peak(buses.reverb),
                                        frame_peak(master)};
    for (std::size_t i = 0; i < bus_peaks_.size(); ++i) {
        bus_peaks_[i] = std::max(bus_peaks_[i] * METER_DECAY, std::min(peaks[i], 1.0f));
    }
    (*scope_)[scope_write_] = {master.left, master.right};
    scope_write_ = (scope_write_ + 1) % state::SCOPE_FRAMES;
}

void AudioEngineCore::count_telemetry_frame() noexcept {
    if (++telemetry_frames_ < telemetry_interval_) {
        return;
    }
    telemetry_frames_ = 0;
    if (telemetry_.write_available() == 0) {
        return;  // the model has fallen behind; it only ever wants the newest record anyway
    }
    state::AudioTelemetry& record = *telemetry_record_;
    for (std::size_t t = 0; t < state::NUM_TRACKS; ++t) {
        record.playheads[t] = tracks_[t].playhead;
    }
    record.tick_count = tick_count_;
    record.step_count = step_count_;
    record.track_peaks = track_peaks_;
    record.bus_peaks = bus_peaks_;
    // Unrolled oldest first: the write position holds the oldest frame.
    const auto& scope = *scope_;
    const auto split = static_cast<std::ptrdiff_t>(scope_write_);
    std::copy(scope.begin() + split, scope.end(), record.scope.begin());
    std::copy(scope.begin(), scope.begin() + split, record.scope.end() - split);
    record.playing = playing_;
    telemetry_.push(record);
}

}  // namespace quillmoth::audio
