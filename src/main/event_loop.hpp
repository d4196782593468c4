// The SDL event loop that drives QuillmothApp: turns, event dispatch, frames and the timed wait.
#pragma once

#include <string>

namespace quillmoth::app {

class QuillmothApp;

struct LoopExit {
    std::string error;          // SDL's event queue failed: the loop could not go on
    std::string fatal_message;  // the window or GPU could not be set up (from the first resume)
};

// Runs turns until the application asks to exit. SDL's video subsystem must be initialised. Each turn:
// new_events, the first turn's resume, every queued event, about_to_wait, a frame when one was asked
// for, then a wait for the next event until the turn's deadline (or an earlier repaint time).
LoopExit run_event_loop(QuillmothApp& app);

// Ends the loop's current wait so that a turn runs now. For threads that feed the main thread without an
// SDL event of their own (a port callback filling a ring). Locks SDL's queue: never from the audio thread.
void wake_event_loop();

}  // namespace quillmoth::app
