// Equaliser gain bytes as hexadecimal plus decibels.
#include "ui/eq_db_format.hpp"

#include "ui/small_text.hpp"

namespace quillmoth::ui {

namespace {
constexpr std::uint8_t UNITY = 0x80;
constexpr float BOOST_RANGE_DB = 12.0f;  // reached at 0xFF
constexpr float CUT_RANGE_DB = 15.0f;    // reached at 0x00
}  // namespace

std::string format_eq_db(std::uint8_t value) {
    const unsigned v = value;
    if (value > UNITY) {
        const float db = static_cast<float>(v & 0x7Fu) / 127.0f * BOOST_RANGE_DB;
        return std::string(small_text("%02X (+%.1f dB)", v, static_cast<double>(db)).view());
    }
    if (value < UNITY) {
        const float db = static_cast<float>(128u - v) / 128.0f * CUT_RANGE_DB;
        return std::string(small_text("%02X (-%.1f dB)", v, static_cast<double>(db)).view());
    }
    return "80 (0.0 dB)";
}

}  // namespace quillmoth::ui
