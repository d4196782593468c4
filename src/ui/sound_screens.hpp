// The sound-shaping screens: instrument (with its waveform or MIDI monitor panel), modulators, mixer, track
// effects and global effects.
#pragma once

#include "state/tracker_model.hpp"
#include "ui/painter.hpp"
#include "ui/ui_frame_inputs.hpp"

namespace quillmoth::ui {

// Each draws one screen into the body rectangle from the model, its device services (microphone, MIDI
// router) and the telemetry copy. The model's active numbers and cursors must be in range (the model keeps
// them so). They keep nothing between frames and allocate nothing.

// The active instrument's fifteen parameters, named for its engine; beside them the waveform of its
// sample (sampler, or any engine while the microphone records) or the MIDI monitor (MIDI-out engine).
void draw_instrument_screen(Painter& painter, const Rect& body, const state::TrackerModel& model,
                            MarqueeTime clock = {});
// The active instrument's two envelopes and two LFOs by their five bytes.
void draw_modulators_screen(Painter& painter, const Rect& body, const state::TrackerModel& model,
                            MarqueeTime clock = {});
// Sixteen channel strips: fader and peak meters, then volume, pan, mute/solo and the three sends.
void draw_mixer_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock = {});
// The active track's insert rack, each byte with its value in units.
void draw_track_fx_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock = {});
// The send effects and the master stage, each byte with its value in units and the buses' peaks.
void draw_global_fx_screen(Painter& painter, const Rect& body, const state::TrackerModel& model,
                           MarqueeTime clock = {});

}  // namespace quillmoth::ui
