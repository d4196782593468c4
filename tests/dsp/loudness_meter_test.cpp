// Integrated loudness against the EBU's minimum-requirement cases (Tech 3341, cases 1, 2, 3 and 5).
#include "dsp/loudness_meter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace quillmoth::dsp {
namespace {

struct Segment {
    double dbfs;  // level of the 1 kHz sine on both channels
    double seconds;
};

std::optional<double> measure(const std::vector<Segment>& segments) {
    LoudnessMeter meter;
    std::uint64_t n = 0;
    for (const Segment& s : segments) {
        const double amplitude = std::pow(10.0, s.dbfs / 20.0);
        for (std::uint64_t i = 0; i < static_cast<std::uint64_t>(s.seconds * 48000); ++i, ++n) {
            const auto v = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * n / 48000.0));
            meter.add(v, v);
        }
    }
    return meter.integrated_lufs();
}

TEST(LoudnessMeter, MeetsTheReferenceCases) {
    struct Case {
        std::vector<Segment> segments;
        double lufs;
    };
    const std::vector<Case> cases = {
        {{{-23.0, 20.0}}, -23.0},
        {{{-33.0, 20.0}}, -33.0},
        // The relative gate leaves out the quiet ends.
        {{{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0},
        // The absolute gate leaves out what is below -70 LUFS.
        {{{-72.0, 20.0}, {-36.0, 20.0}, {-72.0, 20.0}}, -36.0},
    };
    for (const Case& c : cases) {
        const auto lufs = measure(c.segments);
        ASSERT_TRUE(lufs);
        EXPECT_NEAR(*lufs, c.lufs, 0.1) << c.segments.size() << " segments";
    }
}

TEST(LoudnessMeter, SilenceAndLessThanOneBlockHaveNoLoudness) {
    EXPECT_FALSE(measure({{-200.0, 2.0}}));
    EXPECT_FALSE(measure({{-20.0, 0.39}}));
    EXPECT_TRUE(measure({{-20.0, 0.4}}));
}

}  // namespace
}  // namespace quillmoth::dsp
