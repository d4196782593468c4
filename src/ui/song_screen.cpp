// The song screen: 32 rows by 16 tracks of chain numbers, with track labels, level bars and playheads.
#include "ui/sequence_screens.hpp"

#include "state/screen_table.hpp"
#include "ui/grid_cell.hpp"
#include "ui/screen_panel.hpp"
#include "ui/small_text.hpp"

#include <algorithm>
#include <array>

namespace quillmoth::ui {

namespace {
// Draws the whole song grid in one pass over the model: sizes first, then the header with its
// track labels and level bars, then the rows of chain cells, and last the grid lines. All
// positions derive from the header height, label width, track width and row height, so header,
// cells and lines stay aligned. shown_playhead decides which tracks have a mark, and its results
// are gathered once before the rows are drawn. The cursor and grid dimensions come from the shared
// screen table.
constexpr std::size_t TRACKS_PER_GROUP = 4;  // heavier lines and brighter row numbers every four
constexpr float CURSOR_TRACK_FADE = 0.18f;
constexpr float CURSOR_TRACK_STRIP = 2.5f;
constexpr float LEVEL_BAR_FLOOR = 0.01f;  // peaks below this draw no bar
}  // namespace

// Returns a pointer into the model's telemetry, not a copy, so it holds only as long as that
// record stays in place and unchanged. The track indexes the playheads without a check and must be
// below their count.
const state::TrackPlayhead* shown_playhead(const state::TrackerModel& model, std::size_t track) {
    const state::TrackPlayhead& playhead = model.telemetry.playheads[track];
    const bool playing = playhead.active && playhead.chain_valid && playhead.phrase_valid;
    return model.transport_playing && playing ? &playhead : nullptr;
}

void draw_song_screen(Painter& painter, const Rect& body, const state::TrackerModel& model, MarqueeTime clock) {
    constexpr const state::ScreenTable& table = state::SONG_SCREEN;
    // The rows and tracks index the song grid, and the tracks the strips, peaks and playheads.
    static_assert(table.rows.count == state::NUM_SONG_ROWS && table.columns.count == state::NUM_TRACKS);
    // Built from the theme on each draw, so a palette change shows in the next frame.
    const UiColours colours = UiColours::from_palette(model.theme);
    draw_body_frame(painter, body, colours);

    constexpr auto TRACKS = static_cast<float>(table.columns.count);
    constexpr auto ROWS = static_cast<float>(table.rows.count);
    const std::size_t cursor_row = state::cursor_row(model, table);
    const std::size_t cursor_track = state::cursor_column(model, table);
    const float label_width = std::clamp(0.045f * body.width(), 38.0f, 74.0f);
    // The floor of 16 on the total keeps the track width positive in a very narrow body. A body
    // 1280 wide gives labels of 57.6 and tracks of 76.4.
    const float track_width = std::max(body.width() - label_width, 16.0f) / TRACKS;
    // Every song row stays visible: the header takes a little more than one row's share of 33.
    const float header_height = std::clamp(body.height() / (ROWS + 1.0f) * 1.18f, 18.0f, 36.0f);
    // Whatever the header leaves is split evenly: a body 720 high has a header of 25.7 and rows of
    // about 21.7.
    const float row_height = std::max(body.height() - header_height, 1.0f) / ROWS;
    // The tighter of width and height sets the font. With tracks of 76.4 and rows of 21.7 the
    // limits are 26.0 and 16.1, so the row height decides.
    const float cell_font = std::clamp(std::min(0.34f * track_width, 0.74f * row_height), 7.5f, 24.0f);
    const float header_font = std::clamp(std::min(0.66f * header_height, 0.31f * track_width), 7.5f, 22.0f);
    const float header_bottom = body.top + header_height;
    const float tracks_left = body.left + label_width;

    painter.fill_rounded_rect({body.left, body.top, body.right, header_bottom}, 2.0f, colours.panel);
    painter.text({body.left + label_width * 0.5f, body.top + header_height * 0.5f}, TextAnchor::CenterCenter,
                 table.row_heading, header_font, colours.text_muted);

    for (std::size_t t = 0; t < table.columns.count; ++t) {
        const float x = tracks_left + static_cast<float>(t) * track_width;
        const bool is_cursor_track = t == cursor_track;
        if (is_cursor_track) {
            // Inset by one on each side so the highlight stays off the track's grid lines and the
            // header's edge.
            painter.fill_rounded_rect({x + 1.0f, body.top + 1.0f, x + track_width - 1.0f, header_bottom - 1.0f}, 1.0f,
                                      fade(colours.cursor, CURSOR_TRACK_FADE));
            painter.fill_rounded_rect(
                {x + 1.0f, body.top + 1.0f, x + track_width - 1.0f, body.top + 1.0f + CURSOR_TRACK_STRIP}, 0.0f,
                colours.cursor);
        }
        // Peaks above 1 are held to a full bar, which keeps it inside its own track. At 0.5 a
        // track 76.4 wide draws a bar of 36.2 out of 72.4.
        const float peak = std::clamp(model.telemetry.track_peaks[t], 0.0f, 1.0f);
        if (peak > LEVEL_BAR_FLOOR) {
            painter.fill_rounded_rect(
                {x + 2.0f, header_bottom - 3.0f, x + 2.0f + (track_width - 4.0f) * peak, header_bottom - 1.0f}, 0.0f,
                colours.scope);
        }
        // Mute wins over solo: a muted track is silent whatever its solo flag says.
        const state::ChannelStrip& strip = model.mixer[t];
        // Labels count from one while the index counts from zero, so track 0 reads T01.
        const auto number = static_cast<unsigned>(t + 1);
        const Point at{x + track_width * 0.5f, body.top + header_height * 0.5f};
        if (strip.mute) {
            painter.text(at, TextAnchor::CenterCenter, small_text("M%02u", number), header_font, colours.text_muted);
        } else if (strip.solo) {
            painter.text(at, TextAnchor::CenterCenter, small_text("S%02u", number), header_font, colours.accent);
        } else {
            painter.text(at, TextAnchor::CenterCenter, small_text("T%02u", number), header_font,
                         is_cursor_track ? colours.cursor : colours.text_primary);
        }
    }

    // Gathered ahead of the rows so that each track is tested once rather than again in every row.
    // Null means no mark, and the pointers refer to the model, which must not change during the
    // draw.
    std::array<const state::TrackPlayhead*, table.columns.count> playheads{};
    for (std::size_t t = 0; t < table.columns.count; ++t) {
        playheads[t] = shown_playhead(model, t);
    }
    for (std::size_t r = 0; r < table.rows.count; ++r) {
        const float top = header_bottom + static_cast<float>(r) * row_height;
        const Rect row{body.left, top, body.right, top + row_height};
        const bool is_cursor_row = r == cursor_row;
        // The track group size serves the rows too, so rows 00, 04, 08 and so on have brighter
        // numbers and, after the first, a line above.
        const bool is_beat_row = r % TRACKS_PER_GROUP == 0;
        draw_row_bar(painter, row, r, is_cursor_row, colours);
        const Rgba number_colour = is_cursor_row ? colours.cursor
                                   : is_beat_row ? colours.text_primary
                                                 : colours.text_muted;
        // Row numbers are hexadecimal and count from zero, so the last of the 32 rows reads 1F.
        painter.text({body.left + label_width * 0.5f, row.center().y}, TextAnchor::CenterCenter,
                     small_text("%02X", static_cast<unsigned>(r)), cell_font, number_colour);
        for (std::size_t t = 0; t < table.columns.count; ++t) {
            const float x = tracks_left + static_cast<float>(t) * track_width;
            const state::OptByte chain = model.song_chains[r][t];
            // The test is for presence, not value: chain 0 shows as 00 and only an empty cell
            // shows dashes.
            const SmallText text = chain ? small_text("%02X", static_cast<unsigned>(*chain)) : SmallText("--");
            // The null test must come first, since a track without a shown playhead has no song
            // row to read.
            const bool is_playhead = playheads[t] != nullptr && playheads[t]->song_row == r;
            draw_grid_cell_with_playhead(painter, {x, row.top, x + track_width, row.bottom}, text, cell_font,
                                         is_cursor_row && t == cursor_track, is_playhead, chain.has_value(), colours,
                                         clock);
        }
        // Row 0 is left out because its top is the header's bottom edge, which gets a stronger
        // line below.
        if (is_beat_row && r > 0) {
            painter.line({body.left, top}, {body.right, top}, 1.0f, colours.soft_highlight);
        }
    }

    // The long lines come after the rows, as row bars and cells would otherwise paint over them.
    painter.line({body.left, header_bottom}, {body.right, header_bottom}, 1.0f, colours.strong_highlight);
    painter.line({tracks_left, body.top}, {tracks_left, body.bottom}, 1.0f, colours.strong_highlight);
    // Starts at 1 because the left edge of track 0 is already drawn. Every fourth boundary, at 4,
    // 8 and 12, is the stronger one.
    for (std::size_t k = 1; k < table.columns.count; ++k) {
        const float x = tracks_left + static_cast<float>(k) * track_width;
        painter.line({x, body.top}, {x, body.bottom}, 1.0f,
                     k % TRACKS_PER_GROUP == 0 ? colours.strong_highlight : colours.soft_highlight);
    }
}

}  // namespace quillmoth::ui
