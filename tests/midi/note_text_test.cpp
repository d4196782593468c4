// Note texts, worked out by hand: name, octave note/12, the number in hex; 128 and above are note-offs.
#include "midi/note_text.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace quillmoth::midi {
namespace {

TEST(FormatNote, NamesOctavesAndNoteOffs) {
    const std::pair<std::uint8_t, const char*> cases[] = {
        {0x3C, "C-5 3C"}, {0x00, "C-0 00"}, {0x7F, "G-10 7F"}, {0x45, "A-5 45"},
        {0x31, "C#4 31"}, {0x0B, "B-0 0B"}, {0x80, "OFF(80)"}, {0xFF, "OFF(FF)"},
    };
    for (const auto& [note, text] : cases) {
        EXPECT_EQ(format_note(note), text);
    }
}

}  // namespace
}  // namespace quillmoth::midi
