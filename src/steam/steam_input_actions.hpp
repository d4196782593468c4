// The tracker's Steam Input actions: one table that both the action manifest and the handle requests read.
#pragma once

#include <array>
#include <cstddef>

namespace quillmoth::steam {

inline constexpr const char* ACTION_SET_NAME = "TrackerCore";
inline constexpr const char* NAVIGATE_STICK_ACTION = "navigate_stick";

// The digital actions, in the order their handles are asked for and the manifest lists them.
enum DigitalAction : std::size_t {
    ACTION_UP,
    ACTION_DOWN,
    ACTION_LEFT,
    ACTION_RIGHT,
    ACTION_EDIT,
    ACTION_OPT,
    ACTION_SHIFT,
    ACTION_PLAY,
    ACTION_PREVIEW_NOTE,
    ACTION_STEP_SLICE,
    ACTION_NEW_PROJECT,
    ACTION_SAVE_PROJECT,
    ACTION_EXPORT_AUDIO,
    NUM_DIGITAL_ACTIONS,
};

struct DigitalActionInfo {
    const char* name;       // the action's key in the manifest and in handle requests
    const char* token;      // the localisation token without its '#': "Action_" + the name in CamelCase
    int button_tabs;        // tabs between key and value in the manifest's "Button" block
    int localization_tabs;  // tabs between token and caption in the "english" block
    const char* caption;    // the English caption Steam shows for the action
};

inline constexpr std::array<DigitalActionInfo, NUM_DIGITAL_ACTIONS> DIGITAL_ACTIONS = {{
    {"up", "Action_Up", 4, 4, "Cursor Up / Coarse +10"},
    {"down", "Action_Down", 4, 3, "Cursor Down / Coarse -10"},
    {"left", "Action_Left", 4, 3, "Cursor Left / Fine -01"},
    {"right", "Action_Right", 4, 3, "Cursor Right / Fine +01"},
    {"edit", "Action_Edit", 4, 3, "Edit / Insert / Increment Chord"},
    {"opt", "Action_Opt", 4, 3, "Option / Copy / Clear Chord"},
    {"shift", "Action_Shift", 4, 3, "Shift / 2D Screen Navigation Modifier"},
    {"play", "Action_Play", 4, 3, "Play / Stop Master Transport"},
    {"preview_note", "Action_PreviewNote", 2, 1, "Solo Audition Active Instrument / Sample"},
    {"step_slice", "Action_StepSlice", 2, 2, "Step-Preview Next Sampler Slice"},
    {"new_project", "Action_NewProject", 2, 2, "Create New Blank Project Bundle"},
    {"save_project", "Action_SaveProject", 2, 1, "Save Active Project Bundle"},
    {"export_audio", "Action_ExportAudio", 2, 1, "Offline Export Master WAV + 16 Stems + MIDI"},
}};

}  // namespace quillmoth::steam
