// Keeping cursors and selections inside the ranges their screen tables give.
#include "state/screen_table.hpp"

#include <algorithm>

namespace quillmoth::state {

void keep_cursors_in_range(TrackerModel& model) {
    for (const ScreenTable* table : SCREEN_TABLES) {
        for (const CursorAxis& axis : {table->rows, table->columns}) {
            if (axis.field != nullptr) {
                // Values are unsigned, so only the upper end needs a limit: song row 40 of 32
                // becomes 31. The header's static checks keep count at least 1, so count - 1
                // cannot wrap.
                model.*axis.field = std::min(model.*axis.field, axis.count - 1);
            }
        }
        if (const SelectionAxis& selection = table->selection; selection.field != nullptr) {
            // Compared as size_t; the result never exceeds the stored byte, so narrowing loses
            // nothing.
            model.*selection.field =
                static_cast<std::uint8_t>(std::min<std::size_t>(model.*selection.field, selection.count - 1));
        }
    }
}

}  // namespace quillmoth::state
