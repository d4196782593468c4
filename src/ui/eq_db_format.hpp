// format_eq_db: the text of a track-equaliser gain byte.
#pragma once

#include <cstdint>
#include <string>

namespace quillmoth::ui {

// "80 (0.0 dB)" at the centre 0x80; above it up to +12 dB ("FF (+12.0 dB)"), below it down to -15 dB
// ("00 (-15.0 dB)"), one decimal.
std::string format_eq_db(std::uint8_t value);

}  // namespace quillmoth::ui
