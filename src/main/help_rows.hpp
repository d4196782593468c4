// The rows of the F1 help, built from the tables the key dispatch runs.
#pragma once

#include "ui/help_overlay.hpp"

#include <span>

namespace quillmoth::app {

// The key table's rows, then the Ctrl chords, then the gamepad; built once, kept for the whole run.
std::span<const ui::HelpRow> help_rows();

}  // namespace quillmoth::app
