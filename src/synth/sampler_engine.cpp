// The SAMPLER engine's regions, slices, play modes, pitch and interpolated read.
#include "synth/sampler_engine.hpp"

#include "dsp/fast_math.hpp"
#include "sampler/sample_slot_data.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmoth::synth {
namespace {

constexpr std::size_t MIN_PLAYABLE_SAMPLES = 4;

}  // namespace

SamplerEngine::SamplerEngine(float sample_rate, std::shared_ptr<const sampler::PreallocatedSamplePool> shared_pool)
    : pool(std::move(shared_pool)), stage(sample_rate) {}

void SamplerEngine::apply_instrument_params(const state::InstrumentSlot& s) noexcept {
    stage.apply_instrument_params(s);
    mode = s.param_a & 7;
    slot = static_cast<std::uint8_t>(s.param_b >> 4);
    start_fraction = static_cast<float>(s.param_b & 15) / 16.0f;
    length_fraction = std::clamp(static_cast<float>(s.param_c) / 255.0f, 0.05f, 1.0f);
    pitch = (static_cast<float>(s.param_d) - 128.0f) / 8.0f;
}

std::size_t SamplerEngine::slot_length() const noexcept {
    return pool ? std::min(pool->length(slot & 15), sampler::SAMPLE_SLOT_CAPACITY) : 0;
}

void SamplerEngine::note_on(float note, float velocity) noexcept {
    const std::size_t len = slot_length();
    if (len < MIN_PLAYABLE_SAMPLES) {
        sample_playing = false;
        return;
    }
    const auto length = static_cast<double>(len);
    const double last = length - 1.0;
    const auto m = static_cast<SamplerMode>(mode & 7);
    const float clamped_note = std::clamp(note, 0.0f, 127.0f);
    direction = 1.0;
    if (clamped_note >= SAMPLER_PREVIEW_NOTE) {
        note_selects_region = true;
        region_start = 0.0;
        region_end = std::max(last, 1.0);
        position = 0.0;
    } else if (mode < 4) {
        note_selects_region = false;
        const double n = length - 2.0;
        region_start = std::clamp(static_cast<double>(start_fraction) * n, 0.0, n);
        region_end = std::max(region_start + 1.0,
                              std::min(region_start + length_fraction * std::max(last - region_start, 1.0), last));
        if (m == SamplerMode::RevOneShot) {
            position = region_end;
            direction = -1.0;
        } else {
            position = region_start;
        }
    } else {
        note_selects_region = true;
        const std::size_t slices = m == SamplerMode::Slice4 ? 4 : (m == SamplerMode::Slice8 ? 8 : 16);
        const auto slice = static_cast<std::size_t>(std::lround(clamped_note)) & (slices - 1);
        const double w = std::max(std::floor(length / static_cast<double>(slices)), 1.0);
        region_start = static_cast<double>(slice) * w;
        region_end = std::max(region_start + 1.0, std::min(region_start + length_fraction * w, last));
        position = region_start;
    }
    sample_playing = true;
    stage.start_note(note, velocity);
}

float SamplerEngine::read(std::size_t len) const noexcept {
    auto i = static_cast<std::int64_t>(position);
    if (static_cast<double>(i) > position) {
        --i;  // floor for negative positions
    }
    const auto t = static_cast<float>(position - static_cast<double>(i));
    const auto last = static_cast<std::int64_t>(len) - 1;
    const std::size_t s = slot & 15;
    const auto at = [&](std::int64_t k) noexcept {
        return pool->sample(s, static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, last)));
    };
    const float p0 = at(i - 1);
    const float p1 = at(i);
    const float p2 = at(i + 1);
    const float p3 = at(i + 2);
    const float y =
        p1 + 0.5f * t * (p2 - p0 + t * (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3 + t * (3.0f * (p1 - p2) + p3 - p0)));
    return std::clamp(y, -1.2f, 1.2f);
}

void SamplerEngine::advance(double step) noexcept {
    position += step * direction;
    switch (static_cast<SamplerMode>(mode & 7)) {
        case SamplerMode::FwdOneShot:
        case SamplerMode::Slice4:
        case SamplerMode::Slice8:
        case SamplerMode::Slice16Break:
            if (position >= region_end) {
                sample_playing = false;
            }
            break;
        case SamplerMode::FwdLoop:
            if (position >= region_end) {
                position = region_start + std::fmod(position - region_start, std::max(region_end - region_start, 1.0));
            }
            break;
        case SamplerMode::RevOneShot:
            // A whole-sample preview runs forwards even in this mode: it ends at the end of the sample
            // instead of holding the last value until the envelope dies.
            if (position <= region_start || (direction > 0.0 && position >= region_end)) {
                sample_playing = false;
            }
            break;
        case SamplerMode::PingPongLoop:
        case SamplerMode::Slice16Loop:
            if (position >= region_end) {
                position = region_end;
                direction = -1.0;
            } else if (position <= region_start) {
                position = region_start;
                direction = 1.0;
            }
            break;
    }
}

StereoFrame SamplerEngine::render_frame() noexcept {
    if (!sample_playing || stage.amp_idle()) {
        return {0.0f, 0.0f};
    }
    const std::size_t len = slot_length();
    if (len < MIN_PLAYABLE_SAMPLES) {
        sample_playing = false;  // the slot was emptied while it played
        return {0.0f, 0.0f};
    }
    const ModulationFrame mod = stage.tick_modulators();
    stage.update_filter(mod);  // first, as in VoiceModFilterStage::render: its divisions overlap the read
    const float out = read(len);
    advance(playback_step());
    return stage.filter_amp_and_pan(out, out, mod);
}

double SamplerEngine::playback_step() const noexcept {
    const StepModifiers& mods = stage.modifiers;
    float semitones = static_cast<float>(stage.transpose) + mods.table_transpose + mods.pitch_offset + pitch;
    if (mods.arp_on) {
        semitones += mods.arp_offsets[mods.arp_step % 3];
    }
    if (!note_selects_region) {
        semitones += stage.note - 60.0f;
    }
    // The rate is limited to 1/8 .. 4, so the exponent can be limited to the same range first.
    const double rate = dsp::fast_exp2(std::clamp(static_cast<double>(semitones) / 12.0, -3.0, 2.0));
    return rate * (static_cast<double>(sampler::SAMPLE_RATE_HZ) / static_cast<double>(stage.sample_rate));
}

void SamplerEngine::render_block(std::span<StereoFrame> frames) noexcept {
    for (std::size_t at = 0; at < frames.size(); at += PIECE_MAX_FRAMES) {
        render_piece(frames.subspan(at, std::min(PIECE_MAX_FRAMES, frames.size() - at)));
    }
}

void SamplerEngine::render_piece(std::span<StereoFrame> frames) noexcept {
    std::size_t live = 0;
    if (sample_playing && !stage.amp_idle()) {
        // Nothing changes the slot or the pitch inside a piece, so one length and one step serve all of it.
        const std::size_t len = slot_length();
        if (len < MIN_PLAYABLE_SAMPLES) {
            sample_playing = false;  // the slot was emptied while it played
        } else {
            // The read needs none of the modulators, but its end stops them (a frame after the end is
            // silence and ticks nothing): the sample runs first, as far as it lasts, then the modulators
            // as far as that. Should the envelope end first, the read runs again from where the piece
            // started, as far as the envelope went.
            const double step = playback_step();
            const double start_position = position;
            const double start_direction = direction;
            std::size_t played = 0;
            while (played < frames.size() && sample_playing) {
                const float out = read(len);
                frames[played] = {out, out};
                advance(step);
                ++played;
            }
            ModulationPiece mod;
            live = stage.tick_piece(mod, played);
            if (live < played) {
                position = start_position;
                direction = start_direction;
                sample_playing = true;
                for (std::size_t f = 0; f < live; ++f) {
                    advance(step);
                }
            }
            stage.filter_amp_and_pan_piece(mod, frames.first(live));
        }
    }
    std::fill(frames.begin() + static_cast<std::ptrdiff_t>(live), frames.end(), StereoFrame{0.0f, 0.0f});
}

}  // namespace quillmoth::synth
