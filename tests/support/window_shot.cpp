// Window screenshots for the window and application tests.
#include "support/window_shot.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace quillmoth::test {

// Grabs the screen repeatedly until a caller's predicate accepts the picture, and supplies the
// colour comparison and text helpers for judging its pixels. Colours are compared by their worst
// single channel, so (10,20,30) and (12,15,30) are 5 apart.
int channel_distance(const Pixel& a, const Pixel& b) {
    int worst = 0;
    for (int i = 0; i < 3; ++i) {
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    return worst;
}

bool near(const Pixel& a, const Pixel& b, int tolerance) { return channel_distance(a, b) <= tolerance; }

std::string text_of(const Pixel& p) {
    std::ostringstream s;
    s << '(' << int(p[0]) << ',' << int(p[1]) << ',' << int(p[2]) << ')';
    return s.str();
}

int number_after(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    // atoi skips the blanks after the label and stops at the first non-digit; a label with no
    // number behind it gives 0, not -1.
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

std::string screenshot_path(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(QM_BINARY_DIR) / "tests" / "screenshots";
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
}

std::optional<WindowShot> shoot_until(const std::string& display, const std::string& png, int origin_x, int origin_y,
                                      const std::function<bool(const WindowShot&)>& ready,
                                      std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<WindowShot> last;
    // The deadline is tested after the grab and the pause, so even a zero timeout makes one
    // attempt.
    do {
        // A failed grab is retried and leaves the previous picture in `last`.
        if (auto image = take_screenshot(display, png)) {
            last = WindowShot{std::move(*image), origin_x, origin_y};
            if (ready(*last)) {
                return last;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    // Reached on timeout: the picture here did not satisfy `ready`, so callers must check it
    // again; it is empty only if every grab failed.
    return last;
}

}  // namespace quillmoth::test
