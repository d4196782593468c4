// Xvfb start and stop for tests, and root-window screenshots read back as RGB.
#include "support/xvfb_server.hpp"

#include <signal.h>

#include <fstream>
#include <iterator>

namespace quillmoth::test {

XvfbServer::XvfbServer(int width, int height) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -displayfd 1: the server picks an unused display and writes its number to our stdout pipe.
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
    if (!server->started()) {
        return;
    }
    const auto number = server->read_line(std::chrono::seconds(30));
    if (!number || number->empty()) {
        return;
    }
    const std::string display = ":" + *number;
    // Held keys must not repeat by themselves in tests.
    if (run_command({"xset", "-display", display, "r", "off"}).exit_status != 0) {
        return;
    }
    display_name = display;
}

XvfbServer::~XvfbServer() {
    if (server && server->started()) {
        server->send_signal(SIGTERM);
        server->wait_exit(std::chrono::seconds(10));
    }
}

std::string XvfbServer::failure() const { return server ? server->stderr_text() : "Xvfb did not start"; }

namespace {

// Binary PPM (P6, maxval 255) as ImageMagick writes it: no comments.
std::optional<RgbImage> read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    RgbImage image;
    int maxval = 0;
    if (!(in >> magic >> image.width >> image.height >> maxval) || magic != "P6" || maxval != 255) {
        return std::nullopt;
    }
    in.get();  // the single whitespace byte before the pixels
    image.rgb.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3);
    if (!in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()))) {
        return std::nullopt;
    }
    return image;
}

}  // namespace

std::optional<RgbImage> take_screenshot(const std::string& display, const std::string& png_path) {
    if (run_command({"import", "-display", display, "-window", "root", png_path}).exit_status != 0) {
        return std::nullopt;
    }
    const std::string ppm_path = png_path + ".ppm";
    if (run_command({"convert", png_path, "-depth", "8", "ppm:" + ppm_path}).exit_status != 0) {
        return std::nullopt;
    }
    auto image = read_ppm(ppm_path);
    std::remove(ppm_path.c_str());
    return image;
}

}  // namespace quillmoth::test
