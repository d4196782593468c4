// The program's start-up in order, its event loop and its teardown.
#pragma once

#include "state/model_services.hpp"

#include <string_view>

namespace quillmoth::app {

// Fatal messages of the start-up; each is followed by ": " and the platform's error text (SDL's, or the
// system's for the clock thread).
inline constexpr std::string_view EVENT_LOOP_INIT_FAILED = "Quillmoth could not initialise the window event loop";
inline constexpr std::string_view EVENT_LOOP_EXIT_ERROR = "Quillmoth event loop exited with error";
inline constexpr std::string_view FALLBACK_CLOCK_SPAWN_FAILED = "Failed to spawn fallback audio clock thread";

// The services of the interactive program's model: the project folders in the working directory and the
// default audio input (RtAudio's). The headless export builds its model without the input.
state::ModelServices open_model_services();

// Creates the window event loop (SDL's video and event subsystem; fatal when refused), the tracker model
// with its project, the gamepad service (optional) and the audio bridge (fatal when not even its fallback
// clock can start), in that order; prints the audio output line (audio_output_line) on standard output;
// flushes the model's queued uploads and full song mirror into the engine
// once; runs the event loop until the window closes (which saves the project); tears down. Returns the
// exit status 0; every fatal failure ends the process with its one-line message and status 1 after the
// application is torn down.
int run_quillmoth_app();

}  // namespace quillmoth::app
