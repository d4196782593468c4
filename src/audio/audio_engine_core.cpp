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

    // The insert pass takes only the tracks that sound in the piece, packed side by side: an idle track
    // costs nothing in it or in the mix, wherever it sits.
    dsp_mixer::InsertPiece& inserts = racks_->piece();
    std::array<std::size_t, state::NUM_TRACKS> lane_of{};
    inserts.track_count = 0;
    for (std::size_t j = 0; j < state::NUM_TRACKS; ++j) {
        if (!piece.sounding[j]) {
            continue;
        }
        const std::size_t k = inserts.track_count++;
        inserts.tracks[k] = static_cast<std::uint8_t>(j);
        lane_of[j] = k;
        const auto& voiced = piece.frames[j];
        for (std::size_t i = 0; i < frames; ++i) {
            inserts.left[i].v[k] = voiced[i][0];
            inserts.right[i].v[k] = voiced[i][1];
        }
    }
    racks_->process_piece(frames);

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
            .lane = lane_of[j],
            .gain_left = gains.left,
            .gain_right = gains.right,
            .volume = strip.volume,
            .chorus = mods.chorus_on ? mods.chorus : std::min(inst.chorus + strip.send_chorus, 1.0f),
            .delay = mods.delay_on ? mods.delay : std::min(inst.delay + strip.send_delay, 1.0f),
            .reverb = mods.reverb_on ? mods.reverb : std::min(inst.reverb + strip.send_reverb, 1.0f)};
    }
    // A telemetry record must hold the meters, peaks and scope of the frame it is due at, so the mix
    // runs up to that frame, then on.
    for (std::size_t done = 0; done < frames;) {
        const std::size_t due = telemetry_interval_ - telemetry_frames_;
        const std::size_t stretch = std::min(frames - done, due);
        mix_frames(out + done, done, stretch);
        done += stretch;
    }
}

void AudioEngineCore::mix_frames(RenderedFrame* out, std::size_t first, std::size_t frames) noexcept {
    VoicePiece& piece = *voice_piece_;
    const dsp_mixer::InsertPiece& inserts = racks_->piece();
    std::fill(out, out + frames, RenderedFrame{});
    dsp_mixer::MixerBuses* buses = piece.buses.data();
    std::fill(buses, buses + frames, dsp_mixer::MixerBuses{});

    // Track by track in track order, so each frame's buses add the tracks in the same order as ever. A
    // meter falls every frame; a meter at zero stays there.
    std::size_t next_audible = 0;
    for (std::size_t j = 0; j < state::NUM_TRACKS; ++j) {
        float peak = track_peaks_[j];
        if (next_audible == piece.audible_count || piece.audible[next_audible].track != j) {
            if (peak != 0.0f) {
                for (std::size_t i = 0; i < frames; ++i) {
                    peak *= METER_DECAY;
                }
                track_peaks_[j] = peak;
            }
            continue;
        }
        const AudibleTrack& a = piece.audible[next_audible++];
        const std::size_t k = a.lane;
        bool fed = false;
        for (std::size_t i = 0; i < frames; ++i) {
            peak *= METER_DECAY;
            const float left = inserts.left[first + i].v[k];
            const float right = inserts.right[first + i].v[k];
            if (left == 0.0f && right == 0.0f) {
                continue;
            }
            fed = true;
            const dsp_mixer::StereoFrame stem{left * a.gain_left * a.volume, right * a.gain_right * a.volume};
            out[i].stems[j] = {stem.left, stem.right};
            peak = std::max(peak, std::min(frame_peak(stem), 1.0f));
            dsp_mixer::MixerBuses& b = buses[i];
            b.dry.left += stem.left;
            b.dry.right += stem.right;
            b.chorus.left += stem.left * a.chorus;
            b.chorus.right += stem.right * a.chorus;
            b.delay.left += stem.left * a.delay;
            b.delay.right += stem.right * a.delay;
            b.reverb.left += stem.left * a.reverb;
            b.reverb.right += stem.right * a.reverb;
        }
        track_peaks_[j] = peak;
        if (fed && send_tap_ != nullptr) {
            (*send_tap_)[j] = {a.chorus, a.delay, a.reverb};
        }
    }

    dsp_mixer::StereoFrame* master = piece.master.data();
    global_fx_.process_block(buses, master, frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i].master = {master[i].left, master[i].right};
    }
    update_meters_and_scope(buses, master, frames);
    count_telemetry_frames(frames);
    frames_rendered_ += frames;
}

void AudioEngineCore::update_meters_and_scope(const dsp_mixer::MixerBuses* buses, const dsp_mixer::StereoFrame* master,
                                              std::size_t frames) noexcept {
    for (std::size_t i = 0; i < frames; ++i) {
        const std::array<float, 4> peaks = {frame_peak(buses[i].chorus), frame_peak(buses[i].delay),
                                            frame_peak(buses[i].reverb), frame_peak(master[i])};
        for (std::size_t b = 0; b < bus_peaks_.size(); ++b) {
            bus_peaks_[b] = std::max(bus_peaks_[b] * METER_DECAY, std::min(peaks[b], 1.0f));
        }
    }
    auto& scope = *scope_;
    for (std::size_t i = 0; i < frames; ++i) {
        scope[scope_write_] = {master[i].left, master[i].right};
        scope_write_ = scope_write_ + 1 == state::SCOPE_FRAMES ? 0 : scope_write_ + 1;
    }
}

void AudioEngineCore::count_telemetry_frames(std::size_t frames) noexcept {
    telemetry_frames_ += static_cast<std::uint32_t>(frames);
    if (telemetry_frames_ < telemetry_interval_) {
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
