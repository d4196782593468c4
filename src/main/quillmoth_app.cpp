// The application object's callbacks: keyboard dispatch, window events, the per-turn work and the frame.
#include "main/quillmoth_app.hpp"

#include "input/keyboard_dispatch.hpp"
#include "input/sdl_gamepad_service.hpp"
#include "main/help_rows.hpp"
#include "ui/telemetry_view.hpp"
#include "ui/tracker_ui.hpp"

#include <SDL.h>

#include <algorithm>
#include <cassert>
#include <utility>

namespace quillmoth::app {

namespace {

// The input meter draws its level in 255 steps: below half a step it no longer moves on screen.
constexpr float MIC_LEVEL_SHOWN = 0.5f / 255.0f;
constexpr std::chrono::milliseconds MIDI_HOTPLUG_MARGIN{5};

}  // namespace

QuillmothApp::QuillmothApp(state::TrackerModel model_in, input::InputSystem input_in,
                           std::unique_ptr<AudioLink> audio_in)
    : model(std::move(model_in)), input(std::move(input_in)), audio(std::move(audio_in)) {
    assert(audio && "the application always has an audio side (the bridge falls back to its clock)");
    sdl_gamepad = dynamic_cast<input::SdlGamepadService*>(input.gamepad.get());
}

QuillmothApp::~QuillmothApp() {
    // C++ would destroy the members in reverse; the teardown order is the declaration order instead. The
    // window goes first; the model's device services go before the gamepad service; the bridge, whose
    // stream or clock thread may still be rendering, goes last.
    gpu.reset();
    { [[maybe_unused]] const state::TrackerModel released = std::move(model); }
    sdl_gamepad = nullptr;
    input.gamepad.reset();
    audio.reset();
}

void QuillmothApp::flush_audio_commands() { audio->flush_audio_commands(model); }

bool QuillmothApp::flush_queued_work() {
    const bool queued = !model.pending_commands.empty() || !model.pending_uploads.empty();
    flush_audio_commands();
    return queued;
}

void QuillmothApp::resumed(LoopControl& loop) {
    if (gpu) {
        return;
    }
    auto start = GpuState::create();
    if (!start.state) {
        loop.fatal_message = std::move(start.fatal_message);
        loop.exit_requested = true;
        return;
    }
    gpu = std::move(start.state);
    request_redraw(loop);
}

void QuillmothApp::new_events(LoopControl& loop, LoopClock::time_point now) { loop.wait_until = now + FRAME_INTERVAL; }

void QuillmothApp::event(LoopControl& loop, const SDL_Event& event) {
    // SDL keeps window and controller events in one queue; the pad's events wait for the gamepad step.
    if (sdl_gamepad != nullptr && sdl_gamepad->offer_event(event)) {
        return;
    }
    if (event.type >= SDL_USEREVENT) {
        user_event(loop);
        return;
    }
    window_event(loop, event);
}

void QuillmothApp::window_event(LoopControl& loop, const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        if (event.type == SDL_KEYDOWN) {
            model.header_status.key_pressed();
        }
        // Flushed at once, so a key reaches the engine without waiting for the end of the turn.
        const bool handled = input::handle_key_event(input, model, input::key_event_from_sdl(event.key));
        const bool header_changed = observe_header_status(LoopClock::now());
        if (handled) {
            flush_audio_commands();
            (void)flush_midi_outbound();
        }
        if (handled || header_changed) {
            request_redraw(loop);
            note_activity(LoopClock::now());
        }
    }
    if (event.type == SDL_QUIT) {
        // A quit from outside the window (a signal, the session ending) must not lose the project either.
        close_requested(loop);
        return;
    }
    if (!gpu) {
        return;
    }
    // Resize, scale and restore reconfigure the surface inside (never for a zero size).
    if (gpu->handle_event(event)) {
        request_redraw(loop);
        note_activity(LoopClock::now());
    }
    if (event.type == SDL_WINDOWEVENT && event.window.windowID == gpu->window_id() &&
        event.window.event == SDL_WINDOWEVENT_CLOSE) {
        close_requested(loop);
    }
}

void QuillmothApp::about_to_wait(LoopControl& loop) { about_to_wait(loop, LoopClock::now()); }

void QuillmothApp::about_to_wait(LoopControl& loop, LoopClock::time_point now) {
    const bool gamepad_events = input.poll_gamepad(model);
    sync_gamepad_glyph_fallback();
    const bool steam_events = poll_steam_input();
    poll_microphone();
    // The router keeps its own scan interval; the turn only makes sure to come round when a scan is due
    // (a moment late, so the router's clock has passed it too).
    const bool ports_changed = poll_midi_hotplug();
    if (now >= next_hotplug_scan) {
        next_hotplug_scan = now + MIDI_HOTPLUG_INTERVAL + MIDI_HOTPLUG_MARGIN;
    }
    const bool midi_in = poll_midi_input();
    const bool render_news = model.poll_song_render();
    const bool sent = flush_queued_work();
    const bool midi_out = flush_midi_outbound();
    const bool audio_status_changed = audio->poll_status();
    const bool header_changed = observe_header_status(now);
    // Records keep coming while the transport is stopped; one that changes nothing on screen (silence,
    // the same playheads) is kept without a frame.
    bool telemetry_moved = false;
    if (audio->poll_telemetry(incoming_telemetry)) {
        telemetry_moved = ui::telemetry_changes_view(model, incoming_telemetry);
        model.telemetry = incoming_telemetry;
    }
    if (gamepad_events || steam_events || midi_in || sent || telemetry_moved || render_news) {
        note_activity(now);
    }
    if (telemetry_moved || gamepad_events || steam_events || ports_changed || midi_in || midi_out ||
        audio_status_changed || render_news || microphone_recording() || header_changed) {
        request_redraw(loop);
    }
    loop.wait_until =
        needs_frame_cadence(now) ? now + FRAME_INTERVAL : std::min(now + AUDIO_WATCH_INTERVAL, next_hotplug_scan);
    // The header's text goes by itself: the turn at that moment takes its expiry and draws the header again.
    if (const auto expiry = model.header_status.next_deadline()) {
        loop.wait_until = std::min(loop.wait_until, std::max(*expiry, now));
    }
}

bool QuillmothApp::needs_frame_cadence(LoopClock::time_point now) const {
    return now < active_until || model.transport_playing || microphone_recording() ||
           model.mic.level() >= MIC_LEVEL_SHOWN || audio->waiting_for_engine() || input.gamepad_connected ||
           model.steam_input.has_steam_link() || midi_input_open();
}

void QuillmothApp::user_event(LoopControl&) {}

void QuillmothApp::redraw(LoopControl& loop, LoopClock::time_point now) {
    if (!gpu || !is_drawable(gpu->surface_config().size)) {
        return;
    }
    const ui::UiFrameInputs inputs{.shift_held = input.shift_held,
                                   .edit_held = input.edit_held,
                                   .option_held = input.option_held,
                                   .play_held = input.play_held,
                                   .audio_status = audio->status(),
                                   .midi_input_port = model.midi.in_status(),
                                   .clock_seconds = std::nullopt,
                                   .header_status = model.header_status.text(now),
                                   .header_status_error = model.header_status.is_error(),
                                   .help_rows = help_rows()};
    // Two pointers each: small enough for std::function to keep without a heap allocation per frame.
    const FrameResult frame = gpu->render(
        model.theme,
        [this, &inputs](ui::Painter& painter, const ui::Rect& area) {
            ui::draw_tracker_ui(painter, area, model, inputs);
        },
        [this, &loop] { take_keys_while_rendering(loop); });
    if (frame.outcome == FrameOutcome::Dropped) {
        loop.redraw_requested = true;
    }
    if (frame.repaint_after_seconds) {
        loop.repaint_at = now + std::chrono::duration_cast<LoopClock::duration>(
                                    std::chrono::duration<float>(*frame.repaint_after_seconds));
    }
}

void QuillmothApp::take_keys_while_rendering(LoopControl& loop) {
    // Only keys: they touch the model and the engine's rings, never the GPU state the frame is using. Every
    // other event keeps its place in the queue for the next turn. A handled key asks for the next frame.
    SDL_PumpEvents();
    SDL_Event event;
    while (!loop.exit_requested && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP) == 1) {
        this->event(loop, event);
    }
}

bool QuillmothApp::observe_header_status(LoopClock::time_point now) {
    const bool shown = model.header_status.observe(model.status_line, model.sample_status, now);
    // A timed-out text (or an error a key took away) needs one more frame to disappear.
    const bool expired = model.header_status.take_expiry(now);
    return shown || expired;
}

void QuillmothApp::request_redraw(LoopControl& loop) {
    // Without a window the request is kept but draws nothing (redraw needs gpu), so the decision itself
    // is the same with and without one.
    loop.redraw_requested = true;
}

void QuillmothApp::close_requested(LoopControl& loop) {
    if (loop.exit_requested) {
        return;  // the window's close and SDL's quit that follows it save once
    }
    model.save_project();
    loop.exit_requested = true;
}

// ---- The device services' share of a turn ----

void QuillmothApp::sync_gamepad_glyph_fallback() {
    model.steam_input.sync_gamepad_fallback_state(input.gamepad_connected);
}

bool QuillmothApp::poll_steam_input() {
    // A connected Steam controller owns the held controls: its state replaces what keys and pad left.
    input::HeldFlags held = input.held_flags();
    const steam::SteamInputPoll poll = model.steam_input.poll_events(held);
    input.set_held_flags(held);
    if (!poll.has_events) {
        return false;
    }
    model.apply_steam_input_poll(poll);
    return true;
}

void QuillmothApp::poll_microphone() { model.mic.poll_input(); }
bool QuillmothApp::microphone_recording() const { return model.mic.recording(); }
bool QuillmothApp::poll_midi_hotplug() { return model.midi.poll_hotplug(); }
bool QuillmothApp::poll_midi_input() { return model.poll_midi_input(); }
bool QuillmothApp::flush_midi_outbound() { return model.midi.flush_outbound(audio->outbound_midi()); }
bool QuillmothApp::midi_input_open() const { return model.midi.in_port().has_value(); }

}  // namespace quillmoth::app
