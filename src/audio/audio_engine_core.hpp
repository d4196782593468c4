// AudioEngineCore: the real-time engine that mirrors the song, sequences it and renders it frame by frame.
#pragma once

#include "audio/engine_event_observer.hpp"
#include "audio/rendered_frame.hpp"
#include "dsp/nonblocking.hpp"
#include "dsp_mixer/global_fx_processor.hpp"
#include "dsp_mixer/track_insert_rack_bank.hpp"
#include "midi/midi_packet.hpp"
#include "ring/spsc_ring.hpp"
#include "sampler/preallocated_sample_pool.hpp"
#include "sampler/sample_upload_chunk.hpp"
#include "state/engine_command.hpp"
#include "state/engine_rings.hpp"
#include "state/song_records.hpp"
#include "synth/multi_synth_voice.hpp"
#include "synth/step_modifiers.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quillmoth::audio {

inline constexpr std::uint32_t MIN_ENGINE_SAMPLE_RATE = 8000;
inline constexpr int TICKS_PER_BEAT = 24;
inline constexpr float ENGINE_START_BPM = 120.0f;
inline constexpr std::uint8_t ENGINE_START_STEP_TICKS = 6;
inline constexpr float ENGINE_MIN_BPM = 30.0f;
inline constexpr float ENGINE_MAX_BPM = 300.0f;
// Telemetry goes out about 90 times a second, but never more often than every 256 frames.
inline constexpr std::uint32_t TELEMETRY_RECORDS_PER_SECOND = 90;
inline constexpr std::uint32_t MIN_TELEMETRY_INTERVAL_FRAMES = 256;
// Meter fall per frame: about -0.6 dB per millisecond at 48 kHz.
inline constexpr float METER_DECAY = 0.9985f;

// MIDI real-time messages the sequencer sends.
inline constexpr std::uint8_t MIDI_TIMING_CLOCK = 0xF8;
inline constexpr std::uint8_t MIDI_START = 0xFA;
inline constexpr std::uint8_t MIDI_STOP = 0xFC;

// The song as the engine knows it, filled only by commands. Table t belongs to instrument t.
struct SongMirror {
    std::array<std::array<state::OptByte, state::NUM_TRACKS>, state::NUM_SONG_ROWS> song{};  // [row][track]
    std::array<state::Chain, state::NUM_CHAINS> chains{};
    std::array<state::Phrase, state::NUM_PHRASES> phrases{};
    std::array<state::InstrumentSlot, state::NUM_INSTRUMENTS> instruments{};  // all the default instrument
    std::array<state::Table, state::NUM_TABLES> tables{};
};

// A level, send or pan byte as the engine uses it: value/255.
constexpr float byte_level(std::uint8_t value) noexcept { return static_cast<float>(value) / 255.0f; }

// A channel strip as the mixer uses it: the bytes as value/255.
struct StripLevels {
    float volume = 0.0f;
    float pan = 0.0f;
    float send_chorus = 0.0f;
    float send_delay = 0.0f;
    float send_reverb = 0.0f;
    bool mute = false;
    bool solo = false;
};
StripLevels strip_levels(const state::ChannelStrip& strip) noexcept;

// Linear pan law: p = clamp(pan, 0.02, 0.98), gains min(2 (1 - p), 1.4) and min(2 p, 1.4), unity at the
// centre; the hard sides keep a 0.04 trace of the far channel.
struct PanGains {
    float left = 1.0f;
    float right = 1.0f;
};
PanGains pan_gains(float pan) noexcept;

// Half of an instrument's chorus, delay and reverb sends (value/255 x 0.5), the share that joins the
// channel strip's own send.
struct InstrumentSendShares {
    float chorus = 0.0f;
    float delay = 0.0f;
    float reverb = 0.0f;
};
InstrumentSendShares instrument_send_shares(const state::InstrumentSlot& slot) noexcept;

// What the sequencer keeps for one track besides the modifiers it shares with the voice.
struct TrackSequence {
    state::TrackPlayhead playhead;
    std::uint8_t instrument = 0;  // 0..63, the instrument the voice uses
    std::uint8_t table_row = 0;   // 0..15, the running row of table `instrument`
    std::uint8_t table_tick = 0;  // saturates at 255
    bool hop_pending = false;     // a phrase HOP leaves the phrase at the next step boundary
    std::uint8_t hop_target = 0;  // 0..15
    float last_note = 0.0f;       // the last note-on, replayed by retriggers
    float last_velocity = 0.0f;
    synth::StepModifiers modifiers;  // copied whole into the voice whenever the sequencer changes it
};

// The whole real-time engine: song mirror, sequencer, 16 voices, insert racks, channel strips, sends,
// send effects, master stage, meters, scope and telemetry. Everything is allocated by the constructor;
// render_stereo_frame_with_stems never allocates, locks, blocks, logs or throws. After construction it
// belongs to one thread (the device callback, the fallback clock or the offline export), which owns the
// consumer ends of the command and sample rings and the producer ends of the telemetry and MIDI rings.
// The engine may be moved (to hand it to that thread) but not copied.
class AudioEngineCore {
public:
    // The sample rate is raised to at least 8000. The engine starts stopped at 120 bpm, 6 and 6 ticks
    // per step, with an empty song and all 64 instruments the default instrument.
    AudioEngineCore(std::uint32_t sample_rate, ring::RingConsumer<state::EngineCommand> commands,
                    ring::RingConsumer<sampler::SampleUploadChunk> sample_chunks,
                    ring::RingProducer<state::AudioTelemetry> telemetry, ring::RingProducer<midi::MidiPacket> midi_out);
    AudioEngineCore(std::uint32_t sample_rate, state::EngineSideEnds ends);

    AudioEngineCore(AudioEngineCore&&) noexcept = default;
    AudioEngineCore& operator=(AudioEngineCore&&) noexcept = default;
    AudioEngineCore(const AudioEngineCore&) = delete;
    AudioEngineCore& operator=(const AudioEngineCore&) = delete;
    ~AudioEngineCore() = default;

    // Exactly one output frame: up to 64 sample chunks, the waiting commands (held back while chunks
    // still wait after this frame's 64, so no command overtakes the samples sent before it), one clock
    // frame, the mix, meters, scope and the telemetry cadence. Sets flush-to-zero and
    // denormals-are-zero on the thread.
    RenderedFrame render_stereo_frame_with_stems() noexcept QM_NONBLOCKING;
    // frames.size() frames (any number), each exactly as render_stereo_frame_with_stems gives it: the
    // block is cut at every sequencer tick, and the rings are read where each piece starts, so chunks
    // and commands waiting when the block starts land on the frames they would land on one frame at a
    // time. Within a piece the voices, the insert racks and the sends each run over its frames.
    void render_block(std::span<RenderedFrame> frames) noexcept QM_NONBLOCKING;

    // ---- Read-back for the owning thread (tests, the export) ----
    std::uint32_t sample_rate() const noexcept { return sample_rate_; }
    std::uint32_t telemetry_interval() const noexcept { return telemetry_interval_; }
    double samples_per_tick() const noexcept { return samples_per_tick_; }
    float bpm() const noexcept { return bpm_; }
    bool playing() const noexcept { return playing_; }
    std::uint64_t tick_count() const noexcept { return tick_count_; }
    std::uint64_t step_count() const noexcept { return step_count_; }
    const TrackSequence& track(std::size_t index) const noexcept { return tracks_[index]; }
    const StripLevels& strip(std::size_t index) const noexcept { return strips_[index]; }
    const SongMirror& song() const noexcept { return *song_; }
    const synth::MultiSynthVoice& voice(std::size_t index) const noexcept { return voices_[index]; }
    const dsp_mixer::GlobalFxProcessor& global_fx() const noexcept { return global_fx_; }
    const sampler::PreallocatedSamplePool& sample_pool() const noexcept { return *pool_; }
    // Frames rendered since construction: the frame index the next render produces.
    std::uint64_t frames_rendered() const noexcept { return frames_rendered_; }
    // True when the next frame's clock starts a new step (the tracks advance and trigger in it).
    bool next_frame_starts_step() const noexcept;

    // ---- Render taps for the owning thread (a whole-song render); both off (null) by default ----
    // Every note, program and controller event the engine fires from then on.
    void set_event_observer(EngineEventObserver* observer) noexcept { observer_ = observer; }
    // Each track's send levels, written every frame the track feeds the buses.
    void set_send_tap(SendTap* tap) noexcept { send_tap_ = tap; }

private:
    // Commands (engine_commands.cpp). Applies the first `waiting` commands of the ring, in order.
    void apply_commands(std::size_t waiting) noexcept;
    void apply(const state::Transport& command) noexcept;
    void apply(const state::SetTempo& command) noexcept;
    void apply(const state::SetSongCell& command) noexcept;
    void apply(const state::SetChainRow& command) noexcept;
    void apply(const state::SetPhraseStep& command) noexcept;
    void apply(const state::SetInstrument& command) noexcept;
    void apply(const state::SetChannelStrip& command) noexcept;
    void apply(const state::SetTrackFx& command) noexcept;
    void apply(const state::SetGlobalFx& command) noexcept;
    void apply(const state::SetTableRow& command) noexcept;
    void apply(const state::PreviewNoteOn& command) noexcept;
    void apply(const state::PreviewNoteOff& command) noexcept;
    void apply(const state::ClearSongMirror& command) noexcept;

    // Sequencer (engine_sequencer.cpp).
    void start_transport(std::uint8_t start_row) noexcept;
    void stop_transport() noexcept;
    void advance_clock() noexcept;
    void run_tick() noexcept;
    void run_track_tick(std::size_t track) noexcept;
    void advance_track(std::size_t track) noexcept;
    void trigger_current_step() noexcept;
    // Applies row `table_row` of the track's instrument table; true when it changed the modifiers.
    bool apply_table_row(std::size_t track) noexcept;
    // An effect slot from a table row (HOP moves the table's row).
    void apply_fx_slot(std::size_t track, const state::FxSlot& slot) noexcept;
    // An effect slot from a phrase step (HOP leaves the phrase at the next step boundary).
    void apply_phrase_fx_slot(std::size_t track, const state::FxSlot& slot) noexcept;
    void apply_common_fx(std::size_t track, const state::FxSlot& slot) noexcept;
    void apply_track_instrument(std::size_t track) noexcept;
    void copy_modifiers(std::size_t track) noexcept;
    void push_midi(std::uint8_t status) noexcept;
    // Tells the observer, if any.
    void fire_event(FiredEngineEvent::Kind kind, std::size_t track, std::uint8_t key = 0,
                    std::uint8_t value = 0) noexcept;
    void fire_note_on(std::size_t track, float note, float velocity) noexcept;

    // Stores a strip with the values the mix derives from it (commands and construction).
    void set_strip(std::size_t track, const state::ChannelStrip& strip) noexcept;

    // Block render (audio_engine_core.cpp). start_piece does the first frame's ring and clock work and
    // returns how many frames, at most `limit`, follow before the next tick or ring read is due; the
    // clock is advanced over all of them.
    std::size_t start_piece(std::size_t limit) noexcept;
    void render_piece(RenderedFrame* out, std::size_t frames) noexcept;

    // Mix (audio_engine_core.cpp): frames first..first+frames-1 of the piece the insert pass left in the
    // racks' piece, into out[0..frames-1]. A telemetry record falls at most on the last of them.
    void mix_frames(RenderedFrame* out, std::size_t first, std::size_t frames) noexcept;
    void update_meters_and_scope(const dsp_mixer::MixerBuses* buses, const dsp_mixer::StereoFrame* master,
                                 std::size_t frames) noexcept;
    // Counts `frames` frames, the last of which may be the one a telemetry record is due at.
    void count_telemetry_frames(std::size_t frames) noexcept;

    std::uint32_t sample_rate_;
    ring::RingConsumer<state::EngineCommand> commands_;
    ring::RingConsumer<sampler::SampleUploadChunk> sample_chunks_;
    ring::RingProducer<state::AudioTelemetry> telemetry_;
    ring::RingProducer<midi::MidiPacket> midi_out_;

    std::shared_ptr<sampler::PreallocatedSamplePool> pool_;
    std::unique_ptr<SongMirror> song_;
    std::vector<synth::MultiSynthVoice> voices_;  // 16, built once; never resized
    // The longest piece of a block the voices render at once.
    static constexpr std::size_t PIECE_FRAMES = 64;
    static_assert(PIECE_FRAMES <= dsp_mixer::INSERT_PIECE_FRAMES);
    static_assert(PIECE_FRAMES < MIN_TELEMETRY_INTERVAL_FRAMES, "a piece holds at most one telemetry record");
    // A track the piece's mix can hear, with its lane in the insert pass, strip gains and sends.
    struct AudibleTrack {
        std::size_t track = 0;
        std::size_t lane = 0;
        float gain_left = 0.0f, gain_right = 0.0f, volume = 0.0f;
        float chorus = 0.0f, delay = 0.0f, reverb = 0.0f;
    };
    struct VoicePiece {
        std::array<std::array<synth::StereoFrame, PIECE_FRAMES>, state::NUM_TRACKS> frames{};
        std::array<bool, state::NUM_TRACKS> sounding{};  // false: the voice was silent the whole piece
        bool any_sounding = false;
        std::array<AudibleTrack, state::NUM_TRACKS> audible{};  // in track order
        std::size_t audible_count = 0;
        // The mix of a stretch of the piece: the buses and the master of each frame.
        std::array<dsp_mixer::MixerBuses, PIECE_FRAMES> buses{};
        std::array<dsp_mixer::StereoFrame, PIECE_FRAMES> master{};
    };
    std::unique_ptr<VoicePiece> voice_piece_;
    std::unique_ptr<dsp_mixer::TrackInsertRackBank> racks_;
    dsp_mixer::GlobalFxProcessor global_fx_;
    std::array<StripLevels, state::NUM_TRACKS> strips_{};
    // Derived where strips and instruments change, not again for every track of every frame.
    std::array<PanGains, state::NUM_TRACKS> strip_pan_gains_{};
    bool solo_active_ = false;
    std::array<InstrumentSendShares, state::NUM_INSTRUMENTS> send_shares_{};  // of song_->instruments
    std::array<TrackSequence, state::NUM_TRACKS> tracks_{};

    // Clock.
    float bpm_ = ENGINE_START_BPM;
    std::uint8_t even_step_ticks_ = ENGINE_START_STEP_TICKS;
    std::uint8_t odd_step_ticks_ = ENGINE_START_STEP_TICKS;
    double samples_per_tick_ = 0.0;
    double tick_accumulator_ = 0.0;
    std::uint8_t tick_in_step_ = 0;  // saturates at 255
    std::uint64_t tick_count_ = 0;
    std::uint64_t step_count_ = 0;
    bool playing_ = false;

    // Meters, scope and telemetry.
    std::array<float, state::NUM_TRACKS> track_peaks_{};
    std::array<float, 4> bus_peaks_{};  // chorus, delay, reverb, master
    std::unique_ptr<std::array<std::array<float, 2>, state::SCOPE_FRAMES>> scope_;
    std::size_t scope_write_ = 0;
    std::uint32_t telemetry_interval_ = MIN_TELEMETRY_INTERVAL_FRAMES;
    std::uint32_t telemetry_frames_ = 0;
    std::unique_ptr<state::AudioTelemetry> telemetry_record_;  // filled in place, then copied into the ring

    // Render taps.
    std::uint64_t frames_rendered_ = 0;
    EngineEventObserver* observer_ = nullptr;
    SendTap* send_tap_ = nullptr;
};

}  // namespace quillmoth::audio
