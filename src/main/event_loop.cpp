// The SDL event loop: one turn per event batch or at the deadline the last turn set, whichever comes first.
#include "main/event_loop.hpp"

#include "main/quillmoth_app.hpp"

#include <SDL.h>

#include <algorithm>

namespace quillmoth::app {

namespace {

// Longer than any deadline a turn sets: a bound for the conversion, never reached.
constexpr std::chrono::milliseconds LONGEST_WAIT{60'000};

// Whole milliseconds from now until `deadline`, rounded up so the wait never ends early; 0 when due.
int milliseconds_until(LoopClock::time_point deadline, LoopClock::time_point now) {
    if (deadline <= now) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, LONGEST_WAIT.count()));
}

}  // namespace

LoopExit run_event_loop(QuillmothApp& app) {
    LoopControl loop;
    bool first_turn = true;
    while (true) {
        app.new_events(loop, LoopClock::now());
        if (first_turn) {
            first_turn = false;
            app.resumed(loop);
            if (loop.exit_requested) {
                return {.error = {}, .fatal_message = std::move(loop.fatal_message)};
            }
        }

        SDL_PumpEvents();
        SDL_Event event;
        while (!loop.exit_requested) {
            // SDL_PollEvent cannot tell an empty queue from a broken one; SDL_PeepEvents can.
            const int taken = SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
            if (taken < 0) {
                return {.error = SDL_GetError(), .fatal_message = {}};
            }
            if (taken == 0) {
                break;
            }
            app.event(loop, event);
        }
        if (loop.exit_requested) {
            return {};
        }

        app.about_to_wait(loop, LoopClock::now());
        const auto now = LoopClock::now();
        if (loop.repaint_at && *loop.repaint_at <= now) {
            loop.repaint_at.reset();
            loop.redraw_requested = true;
        }
        if (loop.redraw_requested) {
            loop.redraw_requested = false;
            app.redraw(loop, now);
        }

        // A frame may have used the whole turn (40 ms on a slow machine): then the next turn starts now.
        // Otherwise the wait lasts until the turn's deadline: nothing is drawn or polled before it, and
        // any event (a key, an expose, wake_event_loop) ends it at once.
        auto deadline = loop.wait_until;
        if (loop.repaint_at) {
            deadline = std::min(deadline, *loop.repaint_at);
        }
        const int wait_ms = milliseconds_until(deadline, LoopClock::now());
        if (wait_ms > 0) {
            // Waits for an event without taking it; the next turn takes it.
            (void)SDL_WaitEventTimeout(nullptr, wait_ms);
        }
    }
}

}  // namespace quillmoth::app

namespace quillmoth::app {

void wake_event_loop() {
    SDL_Event event{};
    event.type = SDL_USEREVENT;
    (void)SDL_PushEvent(&event);  // a full queue already wakes the loop
}

}  // namespace quillmoth::app
