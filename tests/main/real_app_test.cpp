// The real program on a private X server, on Vulkan and on forced OpenGL 3, without any audio server.
//
// Physical key presses go in through the X server; screenshots are compared with the frame the interface
// code draws for the same model (replayed here through the same key handler): the header badge and panel,
// the cursor cell, the body's text, the transport running on the fallback clock. Closing the window must
// save the project with the moves made. A second test runs the program without X in an empty folder (the
// files of a first start) and ends it with a quit signal.
#include "input/input_system.hpp"
#include "input/keyboard_dispatch.hpp"
#include "main/gpu_setup_choices.hpp"
#include "persistence/project_bundle.hpp"
#include "sampler/default_sample_bank.hpp"
#include "state/tracker_model.hpp"
#include "steam/steam_input_manifest.hpp"
#include "ui/tracker_ui.hpp"
#include "ui/ui_colours.hpp"

#include "support/child_process.hpp"
#include "support/recording_painter.hpp"
#include "support/temp_dir.hpp"
#include "support/window_shot.hpp"
#include "support/xvfb_server.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

namespace quillmoth::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: a 2-core CI machine renders a frame in 40-47 ms, and other tests share it.
constexpr auto START_TIMEOUT = 60s;
constexpr auto FRAME_TIMEOUT = 30s;
const std::string PROJECT_DIR = "projects/CHIP_SYNTH_16";

// X keycodes of the US layout's physical positions (evdev), as a keyboard sends them.
enum XKey : int {
    X_ESCAPE = 9,
    X_KEY_0 = 19,
    X_KEY_7 = 16,
    X_Z = 52,
    X_DELETE = 119,
    X_SHIFT_L = 50,
    X_SPACE = 65,
    X_UP = 111,
    X_LEFT = 113,
    X_RIGHT = 114,
    X_DOWN = 116,
};

// The same physical keys as SDL reports them, for the reference model.
SDL_Scancode scancode_of(int x_key) {
    switch (x_key) {
        case X_ESCAPE: return SDL_SCANCODE_ESCAPE;
        case X_KEY_0: return SDL_SCANCODE_0;
        case X_KEY_7: return SDL_SCANCODE_7;
        case X_Z: return SDL_SCANCODE_Z;
        case X_DELETE: return SDL_SCANCODE_DELETE;
        case X_SHIFT_L: return SDL_SCANCODE_LSHIFT;
        case X_SPACE: return SDL_SCANCODE_SPACE;
        case X_UP: return SDL_SCANCODE_UP;
        case X_LEFT: return SDL_SCANCODE_LEFT;
        case X_RIGHT: return SDL_SCANCODE_RIGHT;
        case X_DOWN: return SDL_SCANCODE_DOWN;
        default: return SDL_SCANCODE_UNKNOWN;
    }
}

// The environment of a program that must find no audio server at all (the bridge falls back to its clock)
// and is not told to start Steam (a Steam session's variables are not passed on).
EnvChanges without_audio_servers_or_steam(const TempDir& runtime) {
    return {{"XDG_RUNTIME_DIR", runtime.path().string()},
            {"JACK_NO_START_SERVER", "1"},
            {"JACK_DEFAULT_SERVER", "quillmoth-absent-" + std::to_string(getpid())},
            {"PULSE_SERVER", "unix:" + (runtime.path() / "no-pulse").string()},
            {"SDL_AUDIODRIVER", std::nullopt},
            {"QUILLMOTH_FORCE_STEAM_INIT", std::nullopt},
            {"SteamAppId", std::nullopt},
            {"SteamGameId", std::nullopt}};
}

// The frame the interface draws for a model, with what the checks need from it. Over a dialog, only what
// the dialog shows counts: the screen below it lies under a dark cover.
struct ExpectedFrame {
    ui::RecordingPainter painter;
    ui::UiColours colours;
    ui::Rect header;
    ui::Rect badge;
    ui::TextCall badge_label;
    std::vector<ui::Rect> cursor_fills;     // the body's cursor-coloured cells, over the covers
    std::vector<ui::TextCall> body_texts;   // every text of the active screen, over the covers
    std::optional<ui::TextCall> transport;  // "PLAY ..." or "STANDBY"
    std::optional<ui::Rect> dialog;         // the box of the dialog drawn last, when one is open
    ui::Rect body;                          // the area the covers dim
    Pixel covered_corner{};                 // the body's raised panel seen through the covers
};

ExpectedFrame expected_frame(const state::TrackerModel& model, const input::InputSystem& input) {
    ExpectedFrame f;
    const ui::UiFrameInputs inputs{.shift_held = input.shift_held,
                                   .edit_held = input.edit_held,
                                   .option_held = input.option_held,
                                   .play_held = input.play_held,
                                   .audio_status = {},
                                   .clock_seconds = 0.0};
    ui::draw_tracker_ui(f.painter, ui::Rect{0, 0, 1280, 800}, model, inputs);
    f.colours = ui::UiColours::from_palette(model.theme);
    const auto fills = f.painter.calls_of<ui::FillRoundedRectCall>();
    // The header is the first panel-coloured box; its first cursor-coloured fill is the screen badge.
    for (const auto& fill : fills) {
        if (fill.fill == f.colours.panel && f.header.width() == 0.0f) {
            f.header = fill.rect;
        }
    }
    std::array<int, 3> corner = {f.colours.raised_panel.r, f.colours.raised_panel.g, f.colours.raised_panel.b};
    bool dialog_next = false;
    for (const auto& call : f.painter.calls()) {
        if (const auto* fill = std::get_if<ui::FillRoundedRectCall>(&call)) {
            const bool below_header = fill->rect.top >= f.header.bottom;
            if (below_header && fill->fill.a < 255 && fill->fill.r == 0 && fill->fill.g == 0 && fill->fill.b == 0) {
                f.body = fill->rect;
                f.cursor_fills.clear();
                f.body_texts.clear();
                for (int& c : corner) {
                    c = c * (255 - fill->fill.a) / 255;
                }
                dialog_next = true;
                continue;
            }
            if (dialog_next) {
                f.dialog = fill->rect;
                dialog_next = false;
            }
            if (fill->fill != f.colours.cursor || fill->rect.width() < 10.0f || fill->rect.height() < 10.0f) {
                continue;
            }
            if (!below_header) {
                if (f.badge.width() == 0.0f)
                    f.badge = fill->rect;
            } else {
                f.cursor_fills.push_back(fill->rect);
            }
        } else if (const auto* text = std::get_if<ui::TextCall>(&call)) {
            // The reference has no audio device: the line that names the program's own would differ.
            const bool names_audio_device = text->text.ends_with(" | ");
            if (text->box.top >= f.header.bottom && !text->text.empty() &&
                text->text.find_first_not_of(' ') != std::string::npos && !names_audio_device) {
                f.body_texts.push_back(*text);
            }
            if (text->text.starts_with("PLAY ") || text->text == "STANDBY") {
                f.transport = *text;
            }
        }
    }
    f.covered_corner = {static_cast<std::uint8_t>(corner[0]), static_cast<std::uint8_t>(corner[1]),
                        static_cast<std::uint8_t>(corner[2])};
    f.badge_label = *f.painter.find_text(state::screen_header(model.active_screen));
    return f;
}

// Whether a text's box holds its glyphs: pixels that stand out from the box's most common colour (the
// ground) by at least half of what the text's own colour would over that ground.
bool has_ink(const WindowShot& shot, const ui::TextCall& text) {
    const ui::Rect& box = text.box;
    std::map<Pixel, int> counts;
    std::vector<Pixel> pixels;
    for (int y = static_cast<int>(box.top) + 1; y < static_cast<int>(box.bottom) - 1; ++y) {
        for (int x = static_cast<int>(box.left) + 1; x < static_cast<int>(box.right) - 1; ++x) {
            pixels.push_back(shot.at(static_cast<float>(x), static_cast<float>(y)));
            ++counts[pixels.back()];
        }
    }
    if (pixels.empty()) {
        return false;
    }
    const Pixel ground = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                             return a.second < b.second;
                         })->first;
    // Premultiplied colour over the ground.
    const auto over = [&](std::uint8_t c, std::uint8_t g) {
        return static_cast<std::uint8_t>(c + g * (255 - text.colour.a) / 255);
    };
    const Pixel full = {over(text.colour.r, ground[0]), over(text.colour.g, ground[1]), over(text.colour.b, ground[2])};
    const int threshold = std::max(8, channel_distance(full, ground) / 2);
    return std::count_if(pixels.begin(), pixels.end(),
                         [&](const Pixel& p) { return channel_distance(p, ground) >= threshold; }) >= 2;
}

double ink_fraction(const WindowShot& shot, const ExpectedFrame& f) {
    if (f.body_texts.empty()) {
        return 0.0;
    }
    const auto inked = std::count_if(f.body_texts.begin(), f.body_texts.end(),
                                     [&](const ui::TextCall& t) { return has_ink(shot, t); });
    return static_cast<double>(inked) / static_cast<double>(f.body_texts.size());
}

// A few of the texts without ink, for the failure message.
std::string texts_without_ink(const WindowShot& shot, const ExpectedFrame& f) {
    std::ostringstream out;
    int listed = 0;
    for (const auto& t : f.body_texts) {
        if (!has_ink(shot, t) && listed++ < 8) {
            out << " \"" << t.text << "\"@(" << t.box.left << "," << t.box.top << ")";
        }
    }
    return out.str();
}

// The horizontal extent of the label's glyphs inside the badge (drawn in the background colour).
int badge_ink_width(const WindowShot& shot, const ExpectedFrame& f) {
    int left = 100000;
    int right = -1;
    const Pixel ink = pixel_of(f.colours.background);
    for (int y = static_cast<int>(f.badge_label.box.top); y < static_cast<int>(f.badge_label.box.bottom); ++y) {
        for (int x = static_cast<int>(f.badge.left) + 2; x < static_cast<int>(f.badge.right) - 2; ++x) {
            if (near(shot.at(static_cast<float>(x), static_cast<float>(y)), ink, 60)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right < 0 ? 0 : right - left + 1;
}

// Every cursor cell in the cursor colour; a screen shows at least one unless a dialog covers it.
bool cursor_cells_shown(const WindowShot& shot, const ExpectedFrame& f) {
    return (!f.cursor_fills.empty() || f.dialog) &&
           std::all_of(f.cursor_fills.begin(), f.cursor_fills.end(), [&](const ui::Rect& r) {
               return near(shot.at(r.left + 4.0f, r.center().y), pixel_of(f.colours.cursor), 2);
           });
}

// The dialog's panel inside its border, and the screen around it dimmed.
bool dialog_shown(const WindowShot& shot, const ExpectedFrame& f) {
    if (!f.dialog) {
        return true;
    }
    return near(shot.at(f.dialog->left + 4.0f, f.dialog->center().y), pixel_of(f.colours.panel), 2) &&
           near(shot.at(f.body.left + 4.0f, f.body.bottom - 4.0f), f.covered_corner, 2);
}

// Cheap enough to poll: the screen's badge with its label's width, the cursor where it should be and the
// dialog, if any.
bool shows(const WindowShot& shot, const ExpectedFrame& f) {
    return near(shot.at(f.badge.left + 4.0f, f.badge.center().y), pixel_of(f.colours.cursor), 2) &&
           std::abs(badge_ink_width(shot, f) - static_cast<int>(f.badge_label.box.width())) <= 6 &&
           cursor_cells_shown(shot, f) && dialog_shown(shot, f);
}

// Whether `p` lies on the band a call paints over: a text's box, a line's width, a border's inside edge.
bool painted_over(const ui::PaintCall& call, ui::Point p) {
    if (const auto* t = std::get_if<ui::TextCall>(&call)) {
        return t->box.inset(-1, -1).contains(p) && t->clip.contains(p);
    }
    if (const auto* l = std::get_if<ui::LineCall>(&call)) {
        const ui::Rect band{std::min(l->from.x, l->to.x), std::min(l->from.y, l->to.y), std::max(l->from.x, l->to.x),
                            std::max(l->from.y, l->to.y)};
        return band.inset(-l->width - 1, -l->width - 1).contains(p) && l->clip.contains(p);
    }
    if (const auto* s = std::get_if<ui::StrokeRoundedRectCall>(&call)) {
        const float border = s->stroke_width + s->corner_radius + 1;
        return s->rect.inset(-1, -1).contains(p) && !s->rect.inset(border, border).contains(p) && s->clip.contains(p);
    }
    return false;
}

struct BoxPixel {
    ui::Point at;
    Pixel expected;
};

// The centre of every box of the body at least 6 points wide and high that nothing drawn later covers,
// with the colour its fills give it there: each fill blended over the ones before it (premultiplied).
// Points that a text, line or border crosses are left out: their pixels depend on anti-aliasing.
std::vector<BoxPixel> visible_box_centres(const ExpectedFrame& f) {
    const auto& calls = f.painter.calls();
    std::vector<BoxPixel> out;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto* fill = std::get_if<ui::FillRoundedRectCall>(&calls[i]);
        if (fill == nullptr || fill->rect.top < f.header.bottom || fill->rect.width() < 6 || fill->rect.height() < 6) {
            continue;
        }
        const ui::Point p = fill->rect.center();
        bool hidden = !fill->clip.contains(p);
        for (std::size_t j = i + 1; j < calls.size() && !hidden; ++j) {
            const auto* later = std::get_if<ui::FillRoundedRectCall>(&calls[j]);
            hidden = painted_over(calls[j], p) || (later && later->rect.contains(p) && later->clip.contains(p));
        }
        Pixel colour{0, 0, 0};
        for (std::size_t k = 0; k <= i && !hidden; ++k) {
            hidden = painted_over(calls[k], p);
            const auto* under = std::get_if<ui::FillRoundedRectCall>(&calls[k]);
            if (under && under->rect.contains(p) && under->clip.contains(p)) {
                const ui::Rgba c = under->fill;
                const auto over = [&](std::uint8_t top, std::uint8_t ground) {
                    return static_cast<std::uint8_t>(std::min(255, top + ground * (255 - c.a) / 255));
                };
                colour = {over(c.r, colour[0]), over(c.g, colour[1]), over(c.b, colour[2])};
            }
        }
        if (!hidden) {
            out.push_back({p, colour});
        }
    }
    return out;
}

// The body's boxes (panels, row bars, cells, meters) in their colours, and its bars of 1.5 points and
// more (the waveform) in theirs; a few of the misses for the failure message.
void expect_boxes_and_bars(const WindowShot& shot, const ExpectedFrame& f) {
    std::ostringstream misses;
    const auto boxes = visible_box_centres(f);
    std::size_t matched = 0;
    for (const auto& box : boxes) {
        const Pixel seen = shot.at(box.at.x, box.at.y);
        if (near(seen, box.expected, 4)) {
            ++matched;
        } else if (boxes.size() - matched < 8) {
            misses << " (" << box.at.x << "," << box.at.y << ") " << text_of(seen) << " not " << text_of(box.expected);
        }
    }
    EXPECT_GE(static_cast<double>(matched), 0.97 * static_cast<double>(boxes.size()))
        << boxes.size() << " boxes; missing:" << misses.str();
    std::size_t bars = 0;
    std::size_t bars_shown = 0;
    for (const auto& line : f.painter.calls_of<ui::LineCall>()) {
        if (line.width >= 1.5f && line.colour.a == 255 && line.from.y > f.header.bottom) {
            ++bars;
            const Pixel seen = shot.at((line.from.x + line.to.x) / 2, (line.from.y + line.to.y) / 2);
            bars_shown += near(seen, pixel_of(line.colour), 40) ? 1 : 0;
        }
    }
    EXPECT_GE(static_cast<double>(bars_shown), 0.9 * static_cast<double>(bars)) << bars << " bars";
}

void expect_frame(const WindowShot& shot, const ExpectedFrame& f, const std::string& what) {
    SCOPED_TRACE(what);
    const Pixel badge = shot.at(f.badge.left + 4.0f, f.badge.center().y);
    EXPECT_TRUE(near(badge, pixel_of(f.colours.cursor), 2)) << "badge " << text_of(badge);
    const Pixel panel = shot.at(f.badge.right + 4.0f, f.header.top + 4.0f);
    EXPECT_TRUE(near(panel, pixel_of(f.colours.panel), 2)) << "header panel " << text_of(panel);
    EXPECT_NEAR(badge_ink_width(shot, f), f.badge_label.box.width(), 6.0) << "badge label " << f.badge_label.text;
    EXPECT_TRUE(cursor_cells_shown(shot, f)) << "cursor cell";
    if (f.dialog) {
        const Pixel inside = shot.at(f.dialog->left + 4.0f, f.dialog->center().y);
        EXPECT_TRUE(near(inside, pixel_of(f.colours.panel), 2)) << "dialog panel " << text_of(inside);
        const Pixel corner = shot.at(f.body.left + 4.0f, f.body.bottom - 4.0f);
        EXPECT_TRUE(near(corner, f.covered_corner, 2)) << "dimmed screen " << text_of(corner);
    }
    EXPECT_GE(ink_fraction(shot, f), 0.95)
        << "the screen's texts are on screen; missing:" << texts_without_ink(shot, f);
    expect_boxes_and_bars(shot, f);
}

struct BackendCase {
    const char* name;
    std::optional<std::string> renderer_env;
};

void PrintTo(const BackendCase& c, std::ostream* out) { *out << c.name; }

// Drives the program from outside and replays every key on a reference model through the same handler.
class RunningApp {
public:
    RunningApp(const XvfbServer& x, const BackendCase& backend) : x(x), backend(backend) {
        reference->populate_default_arrangement();
        EnvChanges env = without_audio_servers_or_steam(runtime);
        env.push_back({"DISPLAY", x.display()});
        env.push_back({"SDL_VIDEODRIVER", std::nullopt});
        env.push_back({app::RENDERER_ENV_VAR, backend.renderer_env});
        program = std::make_unique<ChildProcess>(std::vector<std::string>{QM_APP_BINARY}, env);
    }

    // Waits for the window; false (with the reason recorded) when it does not appear.
    bool find_window() {
        const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto found = run_command({"xdotool", "search", "--name", "^Quillmoth"}, {{"DISPLAY", x.display()}});
            if (found.exit_status == 0 && !found.output.empty()) {
                window_id = found.output.substr(0, found.output.find('\n'));
                const auto info = run_command({"xwininfo", "-display", x.display(), "-id", window_id});
                origin_x = number_after(info.output, "Absolute upper-left X:");
                origin_y = number_after(info.output, "Absolute upper-left Y:");
                // Keys go to the focused window; without a window manager nothing focuses it for us.
                run_command({"xdotool", "windowfocus", "--sync", window_id}, {{"DISPLAY", x.display()}});
                return true;
            }
            if (program->wait_exit(0ms)) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void press(std::initializer_list<int> keys) {
        for (const int k : keys) {
            key(k, true);
            key(k, false);
        }
    }
    void key(int x_key, bool down) {
        // xdotool reads a one-digit number as the digit's key, so Escape's keycode goes by its key's name.
        const std::string name = x_key == X_ESCAPE ? "Escape" : std::to_string(x_key);
        ASSERT_EQ(run_command({"xdotool", down ? "keydown" : "keyup", name}, {{"DISPLAY", x.display()}}).exit_status,
                  0);
        const input::KeyEvent event{.scancode = scancode_of(x_key), .pressed = down, .repeat = false};
        (void)input::handle_key_event(input, *reference, event);
    }
    void shift_hop(int x_arrow) {
        key(X_SHIFT_L, true);
        press({x_arrow});
        key(X_SHIFT_L, false);
    }

    ExpectedFrame expected() const { return expected_frame(*reference, input); }

    struct Shown {
        ExpectedFrame frame;
        std::optional<WindowShot> shot;  // none when no screenshot could be taken
    };
    // Waits until the window shows the reference model's frame (at most FRAME_TIMEOUT), then checks it.
    Shown expect_shown(const std::string& name, state::ScreenId screen) {
        EXPECT_EQ(reference->active_screen, screen) << name;
        Shown shown{expected(), std::nullopt};
        shown.shot = shoot_until(
            x.display(), screenshot_path(name), origin_x, origin_y,
            // A screenshot can catch the window while a frame is being copied in under load: wait for one
            // with the screen's texts on it too (on a timeout the last shot is checked and fails).
            [&](const WindowShot& s) { return shows(s, shown.frame) && ink_fraction(s, shown.frame) >= 0.95; },
            FRAME_TIMEOUT);
        if (shown.shot) {
            expect_frame(*shown.shot, shown.frame, name);
        }
        return shown;
    }

    // The window manager's close request; the program must end on it, successfully.
    void close_window() {
        const auto closed =
            run_command({"/usr/bin/python3", QM_SOURCE_DIR "/tests/main/send_wm_delete.py", x.display(), window_id});
        ASSERT_EQ(closed.exit_status, 0);
        const auto status = program->wait_exit(FRAME_TIMEOUT);
        ASSERT_TRUE(status.has_value()) << "the program did not end after the close request";
        EXPECT_EQ(*status, 0) << program->stderr_text();
    }

    const XvfbServer& x;
    BackendCase backend;
    TempDir runtime;
    std::unique_ptr<ChildProcess> program;
    std::unique_ptr<state::TrackerModel> reference = std::make_unique<state::TrackerModel>();
    input::InputSystem input;
    std::string window_id;
    int origin_x = 0;
    int origin_y = 0;
};

class RealAppOnXvfb : public ::testing::TestWithParam<BackendCase> {};

TEST_P(RealAppOnXvfb, KeysNavigateTheScreensSpacePlaysAndClosingSaves) {
    const BackendCase& backend = GetParam();
    XvfbServer x;
    ASSERT_TRUE(x.running()) << x.failure();
    TempDir work(true);  // the program's working folder: it starts there as on a first start
    RunningApp app(x, backend);
    ASSERT_TRUE(app.program->started());
    ASSERT_TRUE(app.find_window()) << "no window; stderr:\n" << app.program->stderr_text();
    const std::string shot_prefix = std::string("app_") + backend.name + "_";

    const auto props = run_command({"xprop", "-display", x.display(), "-id", app.window_id, "_NET_WM_NAME", "WM_NAME"});
    EXPECT_NE(props.output.find("_NET_WM_NAME(UTF8_STRING) = \"Quillmoth v0.9.0-beta.7\""), std::string::npos)
        << props.output;
    EXPECT_NE(props.output.find("WM_NAME(STRING) = \"Quillmoth v0.9.0-beta.7\""), std::string::npos) << props.output;

    // Song screen, as started.
    const auto song_start = app.expect_shown(shot_prefix + "song_start", state::ScreenId::Song);
    ASSERT_TRUE(song_start.shot.has_value());
    const auto started_at = fs::last_write_time(PROJECT_DIR + "/song.qmb");
    const auto state_started_at = fs::last_write_time("state.toml");

    // Cursor moves and a typed chain number on the song screen.
    app.press({X_DOWN, X_DOWN, X_RIGHT, X_RIGHT, X_RIGHT, X_RIGHT, X_KEY_0, X_KEY_7, X_LEFT, X_LEFT, X_LEFT, X_LEFT});
    ASSERT_EQ(app.reference->song_cursor_row, 2u);
    ASSERT_EQ(app.reference->song_chains[2][4], std::optional<std::uint8_t>(0x07));
    const auto song = app.expect_shown(shot_prefix + "song", state::ScreenId::Song);
    ASSERT_TRUE(song.shot.has_value());

    // Shift+Right opens the chain of the cursor's cell; then a move inside it.
    app.shift_hop(X_RIGHT);
    app.press({X_DOWN});
    const auto chain = app.expect_shown(shot_prefix + "chain", state::ScreenId::Chain);
    ASSERT_TRUE(chain.shot.has_value());
    EXPECT_LT(ink_fraction(*chain.shot, song.frame), 0.8) << "the song grid is gone";

    app.shift_hop(X_RIGHT);
    app.press({X_DOWN, X_DOWN, X_DOWN});
    ASSERT_TRUE(app.expect_shown(shot_prefix + "phrase", state::ScreenId::Phrase).shot.has_value());

    // Phrase -> instrument -> table along the screen map's middle row.
    app.shift_hop(X_RIGHT);
    app.shift_hop(X_RIGHT);
    app.press({X_RIGHT});
    ASSERT_TRUE(app.expect_shown(shot_prefix + "table", state::ScreenId::Table).shot.has_value());

    // Space starts the sequencer on the fallback clock: PLAY in the header, and the time moves on.
    app.press({X_SPACE});
    ASSERT_TRUE(app.reference->transport_playing);
    const ExpectedFrame playing = app.expected();
    ASSERT_TRUE(playing.transport.has_value());
    const ui::Rect counter = playing.transport->box;
    const auto counter_pixels = [&](const WindowShot& s) {
        std::vector<Pixel> out;
        for (int y = static_cast<int>(counter.top); y < static_cast<int>(counter.bottom); ++y) {
            for (int x = static_cast<int>(counter.left); x < static_cast<int>(counter.right); ++x) {
                out.push_back(s.at(static_cast<float>(x), static_cast<float>(y)));
            }
        }
        return out;
    };
    const auto play_shown = [&](const WindowShot& s) {
        const auto pixels = counter_pixels(s);
        const Pixel lit = pixel_of(playing.colours.scope);
        return std::count_if(pixels.begin(), pixels.end(), [&](const Pixel& p) { return near(p, lit, 60); }) >= 20;
    };
    const auto first = shoot_until(x.display(), screenshot_path(shot_prefix + "playing_1"), app.origin_x, app.origin_y,
                                   play_shown, FRAME_TIMEOUT);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(play_shown(*first)) << "no PLAY in the header";
    const auto second = shoot_until(
        x.display(), screenshot_path(shot_prefix + "playing_2"), app.origin_x, app.origin_y,
        [&](const WindowShot& s) { return counter_pixels(s) != counter_pixels(*first); }, FRAME_TIMEOUT);
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(counter_pixels(*second) != counter_pixels(*first)) << "the transport time does not advance";

    // The window manager's close: the project is saved with everything done above, then the program ends.
    app.close_window();
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_GT(fs::last_write_time(PROJECT_DIR + "/song.qmb"), started_at);
    EXPECT_GT(fs::last_write_time("state.toml"), state_started_at);
    const auto& r = *app.reference;
    std::ostringstream expected_state;
    expected_state << state::screen_name(r.active_screen) << ' ' << r.song_cursor_row << ' ' << r.song_cursor_track
                   << ' ' << r.chain_cursor_row << ' ' << r.phrase_cursor_step << ' ' << r.table_cursor_col << ' '
                   << unsigned(r.active_phrase) << '\n';
    int code = 0;
    EXPECT_EQ(
        run_shell("/usr/bin/python3 -c \"import tomllib; s=tomllib.load(open('state.toml','rb')); "
                  "print(s['active_screen'], s['song_cursor_row'], s['song_cursor_track'], s['chain_cursor_row'], "
                  "s['phrase_cursor_step'], s['table_cursor_col'], s['active_phrase'])\"",
                  &code),
        expected_state.str());
    EXPECT_EQ(code, 0);
    const auto saved = persistence::read_project_bundle(PROJECT_DIR);
    ASSERT_TRUE(saved.value.has_value()) << saved.error;
    EXPECT_EQ(saved.value->song_chains[2][4], std::optional<std::uint8_t>(0x07)) << "the typed chain number";
    EXPECT_EQ(saved.value->song_chains[2][3], std::optional<std::uint8_t>(0x03)) << "the demonstration song around it";
}

// The project screen, its browser and delete confirmation, the theme editor recolouring the program and
// the mapping screen, reached by keys from the song screen.
TEST_P(RealAppOnXvfb, KeysReachTheProjectThemeAndMappingScreensAndOpenBothDialogs) {
    const BackendCase& backend = GetParam();
    XvfbServer x;
    ASSERT_TRUE(x.running()) << x.failure();
    TempDir work(true);
    RunningApp app(x, backend);
    ASSERT_TRUE(app.program->started());
    ASSERT_TRUE(app.find_window()) << "no window; stderr:\n" << app.program->stderr_text();
    const std::string shot_prefix = std::string("app_") + backend.name + "_";
    // A first start saves the demonstration project and says so in the project screen's footer.
    app.reference->status_line = "INITIALIZED projects/CHIP_SYNTH_16/ (song.qmb + project.json + state.toml)";
    ASSERT_TRUE(app.expect_shown(shot_prefix + "setup_song_start", state::ScreenId::Song).shot.has_value());

    app.shift_hop(X_UP);
    ASSERT_TRUE(app.expect_shown(shot_prefix + "project", state::ScreenId::Project).shot.has_value());

    // EDIT on the browse row opens the browser; the clear key in it asks to delete the selected project.
    app.press({X_DOWN, X_DOWN, X_DOWN, X_DOWN, X_DOWN, X_DOWN, X_DOWN, X_DOWN, X_Z});
    ASSERT_TRUE(app.reference->browser_open);
    ASSERT_TRUE(app.expect_shown(shot_prefix + "project_browser", state::ScreenId::Project).shot.has_value());
    app.press({X_DELETE});
    ASSERT_TRUE(app.reference->delete_dialog_open);
    ASSERT_EQ(app.reference->delete_target, "CHIP_SYNTH_16");
    ASSERT_TRUE(app.expect_shown(shot_prefix + "project_delete", state::ScreenId::Project).shot.has_value());
    app.press({X_RIGHT});
    ASSERT_EQ(app.reference->delete_choice, 1u);
    ASSERT_TRUE(app.expect_shown(shot_prefix + "project_delete_selected", state::ScreenId::Project).shot.has_value());
    // Escape closes the confirmation, then the browser; nothing is deleted.
    app.press({X_ESCAPE, X_ESCAPE});
    ASSERT_FALSE(app.reference->delete_dialog_open || app.reference->browser_open);
    // EDIT on the delete row asks directly.
    app.press({X_DOWN, X_DOWN, X_DOWN, X_Z});
    ASSERT_TRUE(app.reference->delete_dialog_open);
    ASSERT_TRUE(app.expect_shown(shot_prefix + "project_delete_row", state::ScreenId::Project).shot.has_value());
    app.press({X_ESCAPE});

    // The theme editor: EDIT + Up raises the cursor colour's red by 16, and the whole window follows.
    app.shift_hop(X_RIGHT);
    app.press({X_DOWN, X_DOWN, X_DOWN, X_DOWN, X_DOWN});
    app.key(X_Z, true);
    app.press({X_UP});
    app.key(X_Z, false);
    ASSERT_EQ(app.reference->theme.rgb[5][0], 0x48);
    ASSERT_TRUE(app.expect_shown(shot_prefix + "theme", state::ScreenId::Theme).shot.has_value());

    // Theme -> project -> mapping along the top row of the screen map; Right steps the profile.
    app.shift_hop(X_LEFT);
    app.shift_hop(X_LEFT);
    app.press({X_RIGHT});
    ASSERT_TRUE(app.expect_shown(shot_prefix + "mapping", state::ScreenId::Mapping).shot.has_value());

    EXPECT_TRUE(fs::is_regular_file(PROJECT_DIR + "/song.qmb")) << "the project was not deleted";
    app.close_window();
}

// The pixels of the cursor cells of a frame, to see an edit arrive on screen.
std::vector<Pixel> cursor_cell_pixels(const WindowShot& shot, const ExpectedFrame& f) {
    std::vector<Pixel> out;
    for (const ui::Rect& r : f.cursor_fills) {
        for (int y = static_cast<int>(r.top); y < static_cast<int>(r.bottom); ++y) {
            for (int x = static_cast<int>(r.left); x < static_cast<int>(r.right); ++x) {
                out.push_back(shot.at(static_cast<float>(x), static_cast<float>(y)));
            }
        }
    }
    return out;
}

TEST_P(RealAppOnXvfb, KeysReachAndEditTheSoundScreensFromTheSong) {
    const BackendCase& backend = GetParam();
    XvfbServer x;
    ASSERT_TRUE(x.running()) << x.failure();
    TempDir work(true);
    RunningApp app(x, backend);
    ASSERT_TRUE(app.program->started());
    ASSERT_TRUE(app.find_window()) << "no window; stderr:\n" << app.program->stderr_text();
    // The program has written and loaded the factory samples by the time its window opens: the reference
    // reads the same files, so the sampler's waveform has the same peaks.
    app.reference->sample_slots = sampler::ensure_default_wav_bank("samples");
    ASSERT_FALSE(app.reference->sample_slots[0].samples.empty());
    const std::string shot_prefix = std::string("sound_") + backend.name + "_";
    ASSERT_TRUE(app.expect_shown(shot_prefix + "song", state::ScreenId::Song).shot.has_value());

    // Each screen by shift and an arrow, then a cursor move and two typed digits, seen in the cursor cell.
    const struct {
        const char* name;
        int hop;
        state::ScreenId screen;
        std::vector<int> moves;
    } route[] = {
        {"mixer", X_LEFT, state::ScreenId::Mixer, {X_RIGHT, X_DOWN}},                // T02's pan
        {"track_fx", X_DOWN, state::ScreenId::TrackFx, {X_DOWN, X_DOWN, X_DOWN}},    // EQ MID FREQUENCY
        {"global_fx", X_DOWN, state::ScreenId::GlobalFx, {X_DOWN, X_DOWN, X_DOWN}},  // PING-PONG DELAY TIME
        {"track_fx_again", X_UP, state::ScreenId::TrackFx, {}},
        {"modulators", X_RIGHT, state::ScreenId::Modulators, {X_RIGHT, X_RIGHT}},                     // ENV 1 ATK/SHP
        {"instrument", X_UP, state::ScreenId::Instrument, {X_DOWN, X_DOWN, X_DOWN, X_DOWN, X_DOWN}},  // LOOP LEN
    };
    for (const auto& step : route) {
        app.shift_hop(step.hop);
        const auto reached = app.expect_shown(shot_prefix + step.name, step.screen);
        ASSERT_TRUE(reached.shot.has_value()) << step.name;
        if (step.moves.empty()) {
            continue;
        }
        for (const int move : step.moves) {
            app.press({move});
        }
        const auto moved = app.expect_shown(shot_prefix + step.name + "_cursor", step.screen);
        ASSERT_TRUE(moved.shot.has_value()) << step.name;
        const auto value_before = app.reference->current_cell_u8();
        app.press({X_KEY_7, X_KEY_0});
        ASSERT_NE(app.reference->current_cell_u8(), value_before) << step.name << ": the keys change the value";
        ASSERT_EQ(app.reference->current_cell_u8(), std::optional<std::uint8_t>(0x70)) << step.name;
        const auto edited = app.expect_shown(shot_prefix + step.name + "_edited", step.screen);
        ASSERT_TRUE(edited.shot.has_value()) << step.name;
        EXPECT_NE(cursor_cell_pixels(*edited.shot, edited.frame), cursor_cell_pixels(*moved.shot, moved.frame))
            << step.name << ": the edited value is on screen";
    }
    EXPECT_EQ(app.reference->mixer[1].pan, 0x70);
    EXPECT_EQ(app.reference->track_fx[1].params[3], 0x70);
    EXPECT_EQ(app.reference->global_fx[3], 0x70);
    EXPECT_EQ(app.reference->instruments[0].modulators[0][2], 0x70);
    EXPECT_EQ(app.reference->instruments[0].param_c, 0x70);

    app.program->send_signal(SIGTERM);
    const auto status = app.program->wait_exit(FRAME_TIMEOUT);
    ASSERT_TRUE(status.has_value()) << "no exit after SIGTERM";
    EXPECT_EQ(*status, 0) << app.program->stderr_text();
}

INSTANTIATE_TEST_SUITE_P(Backends, RealAppOnXvfb,
                         ::testing::Values(BackendCase{"vulkan", std::nullopt},
                                           BackendCase{"opengl", std::string("opengl")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealAppWithoutX, StartsInAnEmptyFolderAndSavesOnAQuitSignal) {
    TempDir work(true);
    TempDir runtime;
    EnvChanges env = without_audio_servers_or_steam(runtime);
    // SDL's offscreen driver has no Vulkan surface: the window opens on OpenGL through EGL.
    env.push_back({"SDL_VIDEODRIVER", "offscreen"});
    env.push_back({"DISPLAY", std::nullopt});
    env.push_back({"WAYLAND_DISPLAY", std::nullopt});
    ChildProcess program({QM_APP_BINARY}, env);
    ASSERT_TRUE(program.started());

    // The first start writes the factory samples and the default project before the window opens.
    const auto deadline = std::chrono::steady_clock::now() + START_TIMEOUT;
    while (!fs::exists("state.toml") && std::chrono::steady_clock::now() < deadline && !program.wait_exit(0ms)) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(fs::exists("state.toml")) << program.stderr_text();
    for (const std::string& file : {PROJECT_DIR + "/song.qmb", PROJECT_DIR + "/project.json"}) {
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    EXPECT_TRUE(fs::is_directory(PROJECT_DIR + "/samples"));
    EXPECT_EQ(run_shell("for f in drum_break_128 amen_chop_16 chord_stab mic_take_01; do soxi -s samples/$f.wav; done"),
              "90000\n90000\n48000\n48000\n");
    // The Steam Input action manifest is written at every start where none stands yet.
    EXPECT_EQ(read_file_text("steam_input_manifest.vdf"), steam::steam_input_manifest_text());

    const auto first_save = fs::last_write_time("state.toml");
    std::this_thread::sleep_for(2500ms);  // let the loop run a while, past one more try of the audio device
    program.send_signal(SIGTERM);
    const auto status = program.wait_exit(FRAME_TIMEOUT);
    ASSERT_TRUE(status.has_value()) << "no exit after SIGTERM";
    EXPECT_EQ(*status, 0) << program.stderr_text();
    EXPECT_GT(fs::last_write_time("state.toml"), first_save) << "a quit request saves like a close";

    // The program's own line says which output it took and why; the audio libraries say nothing.
    const auto audio_line = program.read_line(FRAME_TIMEOUT);
    ASSERT_TRUE(audio_line.has_value());
    EXPECT_EQ(audio_line->rfind("Audio output: CLOCK (NO AUDIO DEVICE) (no device on JACK, PULSE, ALSA;", 0), 0u)
        << *audio_line;
    const std::string err = program.stderr_text();
    for (const char* library_line : {"ALSA lib", "RtApi", "RtAudio"}) {
        EXPECT_EQ(err.find(library_line), std::string::npos) << err;
    }
}

TEST(RealAppWithoutX, FailuresThatEndTheProgramSayWhyInOneLine) {
    const struct {
        const char* video_driver;
        const char* message_start;
        bool project_written;  // the model comes after the event loop and before the window
    } cases[] = {
        {"x11", "Quillmoth could not initialise the window event loop: ", false},  // no X server to talk to
        {"dummy", "Failed to create Quillmoth window: ", true},                    // no GPU surface of any kind
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video_driver);
        TempDir work(true);
        TempDir runtime;
        EnvChanges env = without_audio_servers_or_steam(runtime);
        env.push_back({"SDL_VIDEODRIVER", c.video_driver});
        env.push_back({"DISPLAY", std::nullopt});
        env.push_back({"WAYLAND_DISPLAY", std::nullopt});
        ChildProcess program({QM_APP_BINARY}, env);
        const auto status = program.wait_exit(START_TIMEOUT);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1);
        // Audio and graphics libraries may log lines of their own before it; the program's message is last.
        const std::string err = program.stderr_text();
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), '\n');
        const auto last_line_at = err.find_last_of('\n', err.size() - 2);
        const std::string last_line = err.substr(last_line_at == std::string::npos ? 0 : last_line_at + 1);
        EXPECT_EQ(last_line.rfind(c.message_start, 0), 0u) << err;
        EXPECT_EQ(fs::exists("state.toml"), c.project_written);
        EXPECT_EQ(fs::exists("steam_input_manifest.vdf"), c.project_written) << "written as the model is built";
        if (!c.project_written) {
            EXPECT_EQ(err, last_line) << "nothing else has been started";
        }
    }
}

}  // namespace
}  // namespace quillmoth::test
