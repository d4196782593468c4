// The track FX and global FX screens: every effect byte beside its value in the units the effects use.
#include "dsp_mixer/global_fx_settings.hpp"
#include "state/screen_table.hpp"
#include "ui/eq_db_format.hpp"
#include "ui/param_list_screen.hpp"
#include "ui/small_text.hpp"
#include "ui/sound_screens.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quillmoth::ui {

namespace {

// Crush depth and decimation bytes from here up bypass their stage.
constexpr std::uint8_t CRUSH_BYPASS_FROM = 248;
// The buses' peaks in telemetry order.
constexpr std::size_t CHORUS_BUS = 0;
constexpr std::size_t DELAY_BUS = 1;
constexpr std::size_t REVERB_BUS = 2;
constexpr std::size_t MASTER_OUTPUT = 3;

float unit(std::uint8_t b) { return static_cast<float>(b) / 255.0f; }

// The nearest whole number, halves away from zero, as an unsigned 32-bit number that saturates at 0 and at
// its largest value; NaN reads 0.
std::uint32_t rounded(float value) {
    const float r = std::round(value);
    // The test is negated because every comparison with NaN is false; writing r <= 0 would let NaN
    // through to the cast.
    if (!(r > 0.0f)) {
        return 0;
    }
    constexpr float LIMIT = 4294967296.0f;  // 2^32
    // Converting a float that does not fit the integer type is undefined, so the limit is checked
    // before the cast.
    return r >= LIMIT ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}

// Integer division rounds down: 128 gives 50, 254 gives 99, and only 255 reaches 100.
unsigned percent(std::uint8_t b) { return b * 100u / 255u; }

SmallText hex(std::uint8_t b) { return small_text("%02X", static_cast<unsigned>(b)); }
SmallText hex_and_percent(std::uint8_t b, unsigned value) {
    return small_text("%02X (%u%%)", static_cast<unsigned>(b), value);
}
// The format must take two unsigned values, the byte and then the peak in percent. A measured peak
// of 0.5 reads 50, and peaks above 1 read over 100.
SmallText hex_and_bus_peak(std::uint8_t b, const char* format, const state::TrackerModel& model, std::size_t bus) {
    return small_text(format, static_cast<unsigned>(b),
                      static_cast<unsigned>(rounded(model.telemetry.bus_peaks[bus] * 100.0f)));
}

// The row indexes the active track's effect bytes directly, so the case numbers must follow their
// stored order. Rows without a case show the bare byte.
SmallText track_fx_value(const state::TrackerModel& model, std::size_t row) {
    const std::uint8_t b = model.track_fx[model.active_track].params[row];
    const unsigned v = b;
    switch (row) {
        case 0:
        case 1:
        case 2: return SmallText(format_eq_db(b));
        // The scale is exponential: 0 gives 220 Hz, 128 about 1038 Hz and 255 gives 4840 Hz.
        case 3: return small_text("%02X (%u Hz)", v, static_cast<unsigned>(rounded(220.0f * std::pow(22.0f, unit(b)))));
        case 4:
        case 7: return hex_and_percent(b, percent(b));
        case 5:
            if (b < CRUSH_BYPASS_FROM) {
                // Depth rises evenly from 2 bits at byte 0, through 7 at 124, to just under 12 at
                // 247. The next byte up is the bypass.
                const float bits = static_cast<float>(b) / 248.0f * 10.0f + 2.0f;
                return small_text("%02X (%.1f-BIT CRUSH)", v, static_cast<double>(bits));
            }
            return small_text("%02X (24-BIT BYPASS)", v);
        case 6:
            if (b < CRUSH_BYPASS_FROM) {
                // Squaring makes the factor fall quickly at first: byte 0 gives 32x, 124 gives
                // 0.25 * 31 + 1 = 8.75, shown as 9x, and 247 gives 1x.
                const float open = 1.0f - static_cast<float>(b) / 248.0f;
                return small_text("%02X (%ux DECIMATE)", v, static_cast<unsigned>(rounded(open * open * 31.0f + 1.0f)));
            }
            return small_text("%02X (1x 48kHz)", v);
        case 9: return small_text("%02X (%.1f:1)", v, static_cast<double>(unit(b) * 11.0f + 1.0f));
        // The range runs from 20 ms at byte 0 to 500 ms at 255.
        case 10: return small_text("%02X (%u ms)", v, static_cast<unsigned>(rounded(unit(b) * 480.0f + 20.0f)));
        // Zero alone turns the gate off, so the text for it can be a fixed string.
        case 11: return b != 0 ? small_text("%02X (ACTIVE)", v) : SmallText("00 (GATE OFF)");
        default: return hex(b);
    }
}

// This has the same signature as track_fx_value(), so either can be handed to the list screen as
// its formatter. The bytes here belong to the whole song model and not to a track.
SmallText global_fx_value(const state::TrackerModel& model, std::size_t row) {
    const std::uint8_t b = model.global_fx[row];
    const unsigned v = b;
    switch (row) {
        // The rate runs from 0.10 Hz at byte 0 to 4.30 Hz at 255.
        case 0: return small_text("%02X (%.2f Hz)", v, static_cast<double>(unit(b) * 4.2f + 0.1f));
        case 1:
        case 6:
        case 7: return hex_and_percent(b, percent(b));
        case 2: return hex_and_bus_peak(b, "%02X (BUS PEAK %2u%%)", model, CHORUS_BUS);
        case 3: {
            const std::string_view name = dsp_mixer::delay_time_label(b);
            return small_text("%02X (%.*s)", v, static_cast<int>(name.size()), name.data());
        }
        // This percentage tops out at 88 rather than 100: byte 128 gives 44 and 255 gives 88.
        case 4: return hex_and_percent(b, b * 88u / 255u);
        case 5: return hex_and_bus_peak(b, "%02X (BUS PEAK %2u%%)", model, DELAY_BUS);
        case 8: return hex_and_bus_peak(b, "%02X (BUS PEAK %2u%%)", model, REVERB_BUS);
        case 11: return hex_and_bus_peak(b, "%02X (OUT PEAK %2u%%)", model, MASTER_OUTPUT);
        default: return hex(b);
    }
}

}  // namespace

void draw_track_fx_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::TRACK_FX_SCREEN;
    static_assert(table.rows.count == state::TRACK_FX_PARAMS);
    // The title is a format that takes the track's number, counted from 1, and then its current
    // peak in percent, so it must be rebuilt on each draw.
    const auto title =
        small_text(table.title, static_cast<unsigned>(model.active_track + 1),
                   static_cast<unsigned>(rounded(model.telemetry.track_peaks[model.active_track] * 100.0f)));
    draw_param_list_screen(painter, body, title, table, track_fx_value, model, 1.0f, std::nullopt, clock);
}

void draw_global_fx_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::GLOBAL_FX_SCREEN;
    static_assert(table.rows.count == state::GLOBAL_FX_PARAMS);
    // Unlike the track screen's, this title is passed on as it stands, with no values filled in.
    draw_param_list_screen(painter, body, table.title, table, global_fx_value, model, 1.0f, std::nullopt, clock);
}

}  // namespace quillmoth::ui
