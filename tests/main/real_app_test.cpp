// The real program on a private X server, on Vulkan and on forced OpenGL 3, without any audio server.
//
// Physical key presses go in through the X server; screenshots are compared with the frame the interface
// code draws for the same model (replayed here through the same key handler): the header badge and panel,
// the cursor cell, the body's text, the transport running on the fallback clock. Closing the window must
// save the project with the moves made. A second test runs the program without X in an empty folder and
// ends it with a quit signal.
#include "input/input_system.hpp"
#include "input/keyboard_dispatch.hpp"
#include "main/gpu_setup_choices.hpp"
#include "persistence/project_bundle.hpp"
#include "state/tracker_model.hpp"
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
    X_KEY_0 = 19,
    X_KEY_7 = 16,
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
        case X_KEY_0: return SDL_SCANCODE_0;
        case X_KEY_7: return SDL_SCANCODE_7;
        case X_SHIFT_L: return SDL_SCANCODE_LSHIFT;
        case X_SPACE: return SDL_SCANCODE_SPACE;
        case X_UP: return SDL_SCANCODE_UP;
        case X_LEFT: return SDL_SCANCODE_LEFT;
        case X_RIGHT: return SDL_SCANCODE_RIGHT;
        case X_DOWN: return SDL_SCANCODE_DOWN;
        default: return SDL_SCANCODE_UNKNOWN;
    }
}

// The environment of a program that must find no audio server at all: the bridge falls back to its clock.
EnvChanges without_audio_servers(const TempDir& runtime) {
    return {{"XDG_RUNTIME_DIR", runtime.path().string()},
            {"JACK_NO_START_SERVER", "1"},
            {"JACK_DEFAULT_SERVER", "quillmoth-absent-" + std::to_string(getpid())},
            {"PULSE_SERVER", "unix:" + (runtime.path() / "no-pulse").string()},
            {"SDL_AUDIODRIVER", std::nullopt}};
}

// The frame the interface draws for a model, with what the checks need from it.
struct ExpectedFrame {
    ui::RecordingPainter painter;
    ui::UiColours colours;
    ui::Rect header;
    ui::Rect badge;
    ui::TextCall badge_label;
    std::vector<ui::Rect> cursor_fills;     // the body's cursor-coloured cells
    std::vector<ui::TextCall> body_texts;   // every text of the active screen
    std::optional<ui::TextCall> transport;  // "PLAY ..." or "STANDBY"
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
    for (const auto& fill : fills) {
        if (fill.fill != f.colours.cursor || fill.rect.width() < 10.0f || fill.rect.height() < 10.0f) {
            continue;
        }
        if (fill.rect.top < f.header.bottom) {
            if (f.badge.width() == 0.0f)
                f.badge = fill.rect;
        } else {
            f.cursor_fills.push_back(fill.rect);
        }
    }
    f.badge_label = *f.painter.find_text(state::screen_header(model.active_screen));
    for (const auto& text : f.painter.calls_of<ui::TextCall>()) {
        if (text.box.top >= f.header.bottom && !text.text.empty() &&
            text.text.find_first_not_of(' ') != std::string::npos) {
            f.body_texts.push_back(text);
        }
        if (text.text.starts_with("PLAY ") || text.text == "STANDBY") {
            f.transport = text;
        }
    }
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

bool cursor_cells_shown(const WindowShot& shot, const ExpectedFrame& f) {
    return !f.cursor_fills.empty() && std::all_of(f.cursor_fills.begin(), f.cursor_fills.end(), [&](const ui::Rect& r) {
        return near(shot.at(r.left + 4.0f, r.center().y), pixel_of(f.colours.cursor), 2);
    });
}

// Cheap enough to poll: the screen's badge with its label's width and the cursor where it should be.
bool shows(const WindowShot& shot, const ExpectedFrame& f) {
    return near(shot.at(f.badge.left + 4.0f, f.badge.center().y), pixel_of(f.colours.cursor), 2) &&
           std::abs(badge_ink_width(shot, f) - static_cast<int>(f.badge_label.box.width())) <= 6 &&
           cursor_cells_shown(shot, f);
}

void expect_frame(const WindowShot& shot, const ExpectedFrame& f, const std::string& what) {
    SCOPED_TRACE(what);
    const Pixel badge = shot.at(f.badge.left + 4.0f, f.badge.center().y);
    EXPECT_TRUE(near(badge, pixel_of(f.colours.cursor), 2)) << "badge " << text_of(badge);
    const Pixel panel = shot.at(f.badge.right + 4.0f, f.header.top + 4.0f);
    EXPECT_TRUE(near(panel, pixel_of(f.colours.panel), 2)) << "header panel " << text_of(panel);
    EXPECT_NEAR(badge_ink_width(shot, f), f.badge_label.box.width(), 6.0) << "badge label " << f.badge_label.text;
    EXPECT_TRUE(cursor_cells_shown(shot, f)) << "cursor cell";
    EXPECT_GE(ink_fraction(shot, f), 0.95)
        << "the screen's texts are on screen; missing:" << texts_without_ink(shot, f);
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
        EnvChanges env = without_audio_servers(runtime);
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
        ASSERT_EQ(
            run_command({"xdotool", down ? "keydown" : "keyup", std::to_string(x_key)}, {{"DISPLAY", x.display()}})
                .exit_status,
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
            [&](const WindowShot& s) { return shows(s, shown.frame); }, FRAME_TIMEOUT);
        if (shown.shot) {
            expect_frame(*shown.shot, shown.frame, name);
        }
        return shown;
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
    const auto closed =
        run_command({"/usr/bin/python3", QM_SOURCE_DIR "/tests/main/send_wm_delete.py", x.display(), app.window_id});
    ASSERT_EQ(closed.exit_status, 0);
    const auto status = app.program->wait_exit(FRAME_TIMEOUT);
    ASSERT_TRUE(status.has_value()) << "the program did not end after the close request";
    EXPECT_EQ(*status, 0) << app.program->stderr_text();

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

INSTANTIATE_TEST_SUITE_P(Backends, RealAppOnXvfb,
                         ::testing::Values(BackendCase{"vulkan", std::nullopt},
                                           BackendCase{"opengl", std::string("opengl")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RealAppWithoutX, StartsInAnEmptyFolderAndSavesOnAQuitSignal) {
    TempDir work(true);
    TempDir runtime;
    EnvChanges env = without_audio_servers(runtime);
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
        EnvChanges env = without_audio_servers(runtime);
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
        if (!c.project_written) {
            EXPECT_EQ(err, last_line) << "nothing else has been started";
        }
    }
}

}  // namespace
}  // namespace quillmoth::test
