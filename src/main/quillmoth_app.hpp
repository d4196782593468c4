// QuillmothApp: the application object the event loop drives, with its per-turn and per-event callbacks.
#pragma once

#include "input/input_system.hpp"
#include "main/audio_link.hpp"
#include "main/gpu_state.hpp"
#include "midi/midi_io_router.hpp"
#include "state/tracker_model.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

using SDL_Event = union SDL_Event;

namespace quillmoth::input {
class SdlGamepadService;
}

namespace quillmoth::app {

using LoopClock = std::chrono::steady_clock;

// The turn cadence while something moves (the transport, meters, a take, a controller): about 60 turns
// a second. Keys and window events end any wait at once, whatever the cadence.
inline constexpr std::chrono::milliseconds FRAME_INTERVAL{16};
// After input, a command sent to the engine or a record that changed the view, turns keep the frame
// cadence this long: the sound a key starts reaches the meters a few records later.
inline constexpr std::chrono::milliseconds ACTIVITY_SETTLE{500};
// With nothing moving: the audio side's status (the output lost, moved to the clock or back) is looked
// at this often, and the MIDI ports are scanned every MIDI_HOTPLUG_INTERVAL.
inline constexpr std::chrono::milliseconds AUDIO_WATCH_INTERVAL{250};
inline constexpr std::chrono::milliseconds MIDI_HOTPLUG_INTERVAL = midi::HOTPLUG_SCAN_INTERVAL;

// What the callbacks ask of the event loop. SDL has no control-flow object of its own, so the loop
// (event_loop.hpp) reads these between callbacks; tests make one on the stack.
struct LoopControl {
    LoopClock::time_point wait_until{};               // the end of this turn's wait (set by about_to_wait)
    std::optional<LoopClock::time_point> repaint_at;  // the last frame asked to be drawn again by then
    bool redraw_requested = false;
    bool exit_requested = false;
    std::string fatal_message;  // the window could not be made: stop, tear down, end with this message
};

// Owns, in this order, the window and its GPU state (absent until the first resume), the tracker model,
// the input system and the audio side, and tears them down in that same order. Main thread only; every
// callback reads and writes the model directly.
class QuillmothApp {
public:
    QuillmothApp(state::TrackerModel model, input::InputSystem input, std::unique_ptr<AudioLink> audio);
    ~QuillmothApp();
    QuillmothApp(const QuillmothApp&) = delete;
    QuillmothApp& operator=(const QuillmothApp&) = delete;

    // Everything the model queued (sample uploads first, then commands in queue order) goes into the
    // engine's rings now: at start-up, once per turn and after every handled key.
    void flush_audio_commands();

    // ---- Event-loop callbacks ----
    // The first call creates the window and the GPU state and asks for a frame; later calls do nothing.
    // A window that cannot be made sets loop.fatal_message and asks the loop to stop.
    void resumed(LoopControl& loop);
    // Start of a turn: until about_to_wait decides, the loop waits at most until FRAME_INTERVAL after `now`.
    void new_events(LoopControl& loop, LoopClock::time_point now);
    // One event taken from SDL's queue. Gamepad events go to the gamepad service; everything else is a
    // window event.
    void event(LoopControl& loop, const SDL_Event& event);
    // Keys (handled with or without a window: the key reaches the engine before this returns), then the
    // GUI toolkit, resize and scale, the close request (saves the project and ends the loop) and the
    // redraw request. SDL_QUIT (a signal, a session ending) counts as a close request.
    void window_event(LoopControl& loop, const SDL_Event& event);
    // The turn's work after its events: gamepad, the services' polls, flush, MIDI out, telemetry, the
    // decision whether to draw (only when something shown changed) and when the next turn is due
    // (loop.wait_until): FRAME_INTERVAL while anything moves, otherwise the next service poll.
    void about_to_wait(LoopControl& loop);
    void about_to_wait(LoopControl& loop, LoopClock::time_point now);
    void user_event(LoopControl& loop);
    // The redraw request: one frame when the window has an area. A dropped frame asks for another; the
    // frame's own repaint request (the header and scope keep moving) is kept in loop.repaint_at. Keys that
    // arrive while the GPU draws the frame are handled before it is presented (and ask for the next one).
    void redraw(LoopControl& loop, LoopClock::time_point now);

    std::unique_ptr<GpuState> gpu;  // null until resumed
    state::TrackerModel model;
    input::InputSystem input;
    std::unique_ptr<AudioLink> audio;

private:
    static void request_redraw(LoopControl& loop);
    // While a frame is being drawn: the key events waiting in SDL's queue, handled as window events.
    void take_keys_while_rendering(LoopControl& loop);
    // Lets the header status see the newest status texts; true when the header must be drawn again.
    bool observe_header_status(LoopClock::time_point now);
    void close_requested(LoopControl& loop);
    // Input or engine traffic: keep the frame cadence for ACTIVITY_SETTLE from `now`.
    void note_activity(LoopClock::time_point now) { active_until = now + ACTIVITY_SETTLE; }
    // Whether the next turn must come at the frame cadence: something on screen or in a service moves
    // without an event to wake the loop.
    bool needs_frame_cadence(LoopClock::time_point now) const;
    // Turns commands and uploads to the engine; true when there were any.
    bool flush_queued_work();

    // The device services' share of a turn. Each flag says whether it changed anything worth a redraw.
    void sync_gamepad_glyph_fallback();  // default glyph profile once a pad appears
    bool poll_steam_input();             // Steam Input actions into the model
    void poll_microphone();              // the input into the meter and, while recording, the take
    bool microphone_recording() const;   // keeps the take's length and level moving on screen
    bool poll_midi_hotplug();            // ports appearing and vanishing
    bool poll_midi_input();              // notes and controllers into the model
    bool flush_midi_outbound();          // the engine's MIDI packets to the output port
    // An open input port's callback only fills a ring: until it wakes the loop (wake_event_loop), the
    // ring is read at the frame cadence.
    bool midi_input_open() const;

    // The gamepad service when it is SDL's: the loop hands it the controller events it takes from SDL's
    // shared queue. Not owned (input.gamepad owns it).
    input::SdlGamepadService* sdl_gamepad = nullptr;
    LoopClock::time_point active_until{};
    LoopClock::time_point next_hotplug_scan{};
    state::AudioTelemetry incoming_telemetry;  // the turn's newest record, compared with the shown one
};

}  // namespace quillmoth::app
