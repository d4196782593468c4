// Clipboard: what the copy keys last took, one holder per scope (cell, row, whole record).
#pragma once

#include "state/song_records.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace quillmoth::state {

// Ctrl+C / V: the cell; with Shift: the row; with Alt: the whole record.
enum class ClipScope : std::uint8_t { Cell, Row, Record };

// A value copied from a cell, present or empty; an empty value only pastes into a cell that can be empty.
struct CellClip {
    OptByte value;
};

using SongRow = std::array<OptByte, NUM_TRACKS>;
using RowClip = std::variant<PhraseStep, ChainRow, TableRow, SongRow>;
using RecordClip = std::variant<Phrase, Chain, Table, InstrumentSlot>;

struct Clipboard {
    std::optional<CellClip> cell;
    std::optional<RowClip> row;
    std::optional<RecordClip> record;
};

}  // namespace quillmoth::state
