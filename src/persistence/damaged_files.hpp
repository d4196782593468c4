// DamagedFiles: the project files this run could not load, kept from being written over by a save.
#pragma once

#include "persistence/persist_result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoth::persistence {

// A song.qmb or state.toml that fails to load may still hold the user's work (a byte cut off, a hand
// edit gone wrong), and the fallback that follows would save over it. Loads note such files here;
// before a save replaces one of them, it is moved aside. Main thread.
class DamagedFiles {
public:
    // Remembers `file` after reading or decoding it failed, when it is a regular file (a FIFO, a device or
    // nothing at all holds nothing to keep).
    void note_failed_load(const std::filesystem::path& file);

    // Before a save replaces `file`: when it was noted and is still there, renames it to
    // "<file>.damaged-N" with N the smallest number from 1 whose name is free (an earlier copy is never
    // replaced) and forgets it. The text for the status line, "DAMAGED {FILE NAME} KEPT AS {new path}"
    // (the file name in upper case), or "" when nothing was moved; the error "KEEP DAMAGED {FILE NAME}
    // ERR: {error}" when it could not be moved, which must stop the save.
    Decoded<std::string> move_aside(const std::filesystem::path& file);

private:
    std::vector<std::filesystem::path> noted_;
};

}  // namespace quillmoth::persistence
