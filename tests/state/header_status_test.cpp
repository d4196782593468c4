// The header's status: a changed text for a few seconds, an error until the next key.
#include "state/header_status.hpp"

#include <gtest/gtest.h>

namespace quillmoth::state {
namespace {

using namespace std::chrono_literals;
using Clock = HeaderStatus::Clock;

TEST(HeaderStatus, ShowsTheNewestTextForAWhileAndAnErrorUntilAKey) {
    // Times are handed in as plain values counted from t0, so the seconds below are exact and the
    // test never has to sleep.
    const Clock::time_point t0{};
    HeaderStatus h;
    EXPECT_FALSE(h.observe("READY", "READY ([P]: PREVIEW)", t0)) << "the start-up texts are only learnt";
    EXPECT_FALSE(h.text(t0));
    EXPECT_FALSE(h.next_deadline());

    // Shown from 1 s, not yet expired at 4 s and gone at 5 s: together these hold SHOW_FOR above
    // three seconds and at most four.
    EXPECT_TRUE(h.observe("SAVED BUNDLE: projects/A/", "SAVED BUNDLE: projects/A/", t0 + 1s));
    EXPECT_EQ(h.text(t0 + 2s), std::optional<std::string_view>("SAVED BUNDLE: projects/A/"));
    EXPECT_EQ(h.next_deadline(), t0 + 1s + HeaderStatus::SHOW_FOR);
    EXPECT_FALSE(h.take_expiry(t0 + 4s));
    // Seeing the same texts again must not restart the clock. Had it restarted at 4 s, the text
    // would still be there at 5 s.
    EXPECT_FALSE(h.observe("SAVED BUNDLE: projects/A/", "SAVED BUNDLE: projects/A/", t0 + 4s)) << "unchanged";
    EXPECT_FALSE(h.text(t0 + 5s));
    EXPECT_TRUE(h.take_expiry(t0 + 5s)) << "one redraw takes the text away";
    EXPECT_FALSE(h.take_expiry(t0 + 6s));

    // The sample status counts too; the project status wins when both change at once.
    EXPECT_TRUE(h.observe("SAVED BUNDLE: projects/A/", "AUTO-SLICED [X] ACROSS PHRASE 00 (16 SLICES)", t0 + 7s));
    EXPECT_EQ(h.text(t0 + 7s), std::optional<std::string_view>("AUTO-SLICED [X] ACROSS PHRASE 00 (16 SLICES)"));
    // Both texts change to errors here and the project's is kept. With no deadline to end it,
    // key_pressed clears it, and take_expiry then reports the redraw.
    EXPECT_TRUE(h.observe("SAVE ERR: disk full", "MIC REC ERR: x", t0 + 8s));
    EXPECT_TRUE(h.is_error());
    EXPECT_FALSE(h.next_deadline()) << "an error does not time out";
    EXPECT_EQ(h.text(t0 + 100s), std::optional<std::string_view>("SAVE ERR: disk full"));
    EXPECT_FALSE(h.take_expiry(t0 + 100s));
    h.key_pressed();
    EXPECT_FALSE(h.text(t0 + 100s));
    EXPECT_TRUE(h.take_expiry(t0 + 100s));
}

TEST(HeaderStatus, AStartUpResultOtherThanReadyIsShown) {
    HeaderStatus h;
    // The first call stays silent about READY texts but not about a failed restore.
    EXPECT_TRUE(h.observe("RESTORE FALLBACK (BAD TOML)", "READY", Clock::time_point{}));
    EXPECT_TRUE(h.is_error());
    for (const char* error : {"LOAD ERR: gone", "MKDIR ERR: denied", "PASTE ERR: A PHRASE DOES NOT FIT HERE"}) {
        EXPECT_TRUE(is_error_status(error)) << error;
    }
    // TERRAIN contains the letters ERR, so a plain search for them would take this path for an
    // error.
    EXPECT_FALSE(is_error_status("SAVED BUNDLE: projects/TERRAIN/"));
}

}  // namespace
}  // namespace quillmoth::state
