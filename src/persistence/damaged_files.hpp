// DamagedFiles: the project files this run could not load, and the songs it never loaded, kept from being
// written over by a save.
#pragma once

#include "persistence/persist_result.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace quillmoth::persistence {

// A song.qmb or state.toml that fails to load may still hold the user's work (a byte cut off, a hand
// edit gone wrong), and the fallback that follows would save over it. Loads note such files here;
// before a save replaces one of them, it is moved aside. A song.qmb this run has neither loaded nor
// written may be someone's work too (state.toml lost, so a first start saves the demonstration into
// the folder that holds it); loads and saves note the songs they read and write, and a save moves any
// other song aside before it replaces it. Main thread.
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

    // Remembers `file` as a song this run has loaded or written: a save replaces it as it is.
    void note_song_in_use(const std::filesystem::path& file);

    // Before a save replaces the song file `file`: when it is a regular file that was not noted in use,
    // renames it to "<file>.kept-N" with N the smallest number from 1 whose name is free. The text for
    // the status line, "EARLIER {FILE NAME} KEPT AS {new path}" (the file name in upper case), or "" when
    // nothing was moved; the error "KEEP EARLIER {FILE NAME} ERR: {error}" when it could not be moved,
    // which must stop the save.
    Decoded<std::string> keep_earlier_song(const std::filesystem::path& file);

private:
    std::vector<std::filesystem::path> noted_;
    std::vector<std::filesystem::path> songs_in_use_;
};

}  // namespace quillmoth::persistence
