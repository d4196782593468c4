// The song.qmb codec: one field walk in file order, driven by a writer or by a checking reader.
#include "persistence/project_binary_bundle.hpp"

#include "persistence/utf8_text.hpp"

#include <bit>
#include <optional>
#include <type_traits>

namespace quillmoth::persistence {
namespace {

// Smallest encoded size of each list element: what a count read from a file is checked against.
constexpr std::size_t MIN_SONG_ROW_BYTES = state::NUM_TRACKS;
// An absent optional byte takes one byte on disk, its tag. A chain row is therefore at least 1 for
// the phrase plus 1 for the transpose, 2 bytes.
constexpr std::size_t MIN_CHAIN_BYTES = state::CHAIN_ROWS * 2;
// Three optional bytes at 1 each, then three effect slots at 2 each (a tag and a value): 3 + 6 = 9
// bytes for an empty step.
constexpr std::size_t MIN_PHRASE_BYTES = state::PHRASE_STEPS * 9;
// Instruments hold no optional bytes, so this is the exact size and not just a lower bound.
constexpr std::size_t INSTRUMENT_BYTES =
    state::INSTRUMENT_SCALAR_FIELDS + state::NUM_MODULATORS * state::MODULATOR_BYTES;
// Transpose 1, velocity tag 1 and three effect slots at 2 each make 8 bytes for an empty row.
constexpr std::size_t MIN_TABLE_BYTES = state::TABLE_ROWS * 8;
// An empty string still has its 8-byte length.
constexpr std::size_t MIN_TEXT_BYTES = 8;

// Dropping const lets one overload take both the writer's const record and the reader's mutable
// one, while the exact type match keeps the overloads apart.
template <typename T, typename U>
concept RecordOf = std::is_same_v<std::remove_const_t<T>, U>;

// One description of the layout serves both directions: T is const when writing.
template <typename Io, RecordOf<state::FxSlot> T>
void walk(Io& io, T& slot) {
    io.opt(slot.cmd);
    io.u8(slot.val);
}
template <typename Io, RecordOf<state::ChainRow> T>
void walk(Io& io, T& row) {
    io.opt(row.phrase);
    io.u8(row.transpose);
}
template <typename Io, RecordOf<state::PhraseStep> T>
void walk(Io& io, T& step) {
    io.opt(step.note);
    io.opt(step.velocity);
    io.opt(step.instrument);
    for (auto& slot : step.fx) {
        walk(io, slot);
    }
}
template <typename Io, RecordOf<state::TableRow> T>
void walk(Io& io, T& row) {
    io.u8(row.transpose);
    io.opt(row.velocity);
    for (auto& slot : row.fx) {
        walk(io, slot);
    }
}
template <typename Io, RecordOf<state::InstrumentSlot> T>
void walk(Io& io, T& slot) {
    // The index order of instrument_scalar_field is the order on disk, so renumbering those fields
    // would change the format.
    for (std::size_t i = 0; i < state::INSTRUMENT_SCALAR_FIELDS; ++i) {
        io.u8(state::instrument_scalar_field(slot, i));
    }
    for (auto& row : slot.modulators) {
        io.bytes(row);
    }
}
template <typename Io, RecordOf<state::ChannelStrip> T>
void walk(Io& io, T& strip) {
    io.u8(strip.volume);
    io.u8(strip.pan);
    io.boolean(strip.mute);
    io.boolean(strip.solo);
    io.u8(strip.send_chorus);
    io.u8(strip.send_delay);
    io.u8(strip.send_reverb);
}
template <typename Io, RecordOf<state::TrackFxSlot> T>
void walk(Io& io, T& slot) {
    io.bytes(slot.params);
}
template <typename Io, RecordOf<state::ThemePalette> T>
void walk(Io& io, T& theme) {
    for (auto& colour : theme.rgb) {
        io.bytes(colour);
    }
}
template <typename Io, RecordOf<state::OptByte> T>
void walk(Io& io, T& cell) {
    io.opt(cell);
}
template <typename Io, RecordOf<std::string> T>
void walk(Io& io, T& text) {
    io.text(text);
}
// Fixed arrays carry no count on disk, so changing an array's size shifts every field after it.
template <typename Io, typename Element, std::size_t N>
void walk(Io& io, std::array<Element, N>& values) {
    for (auto& value : values) {
        walk(io, value);
    }
}
// The overload above cannot deduce its type from a const array, so writing needs this one.
template <typename Io, typename Element, std::size_t N>
void walk(Io& io, const std::array<Element, N>& values) {
    for (const auto& value : values) {
        walk(io, value);
    }
}
// Reordering, adding or dropping a line here changes both directions at once, and songs already
// saved would then be misread. SONG_FILE_MAX_BYTES in the header sums the same fields and must be
// kept in step.
template <typename Io, RecordOf<ProjectBinaryBundle> T>
void walk(Io& io, T& bundle) {
    io.text(bundle.project_name);
    io.f32(bundle.bpm);
    io.bytes(bundle.project_params);
    io.list(bundle.song_chains, MIN_SONG_ROW_BYTES);
    io.list(bundle.chains, MIN_CHAIN_BYTES);
    io.list(bundle.phrases, MIN_PHRASE_BYTES);
    io.list(bundle.instruments, INSTRUMENT_BYTES);
    io.list(bundle.tables, MIN_TABLE_BYTES);
    walk(io, bundle.mixer);
    walk(io, bundle.track_fx);
    io.bytes(bundle.global_fx);
    walk(io, bundle.theme);
    io.list(bundle.sample_filenames, MIN_TEXT_BYTES);
}

class QmbWriter {
public:
    std::vector<std::uint8_t> out;
    bool bad_text = false;

    void u8(std::uint8_t value) { out.push_back(value); }
    void boolean(bool value) { u8(value ? 1 : 0); }
    void u64(std::uint64_t value) {
        // Lowest byte first, whatever the machine's own order: 256 is written as 0, 1 and then six
        // zeros.
        for (int i = 0; i < 8; ++i) {
            u8(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    void f32(float value) {
        // The bit pattern is stored, so a tempo comes back exactly: 120.0 is 0x42F00000, written
        // as 00 00 F0 42.
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) {
            u8(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    }
    void opt(const state::OptByte& value) {
        // The tag keeps an absent value distinct from a present zero: absent is the single byte 0,
        // a present zero is 1 followed by 0.
        u8(value ? 1 : 0);
        if (value) {
            u8(*value);
        }
    }
    template <std::size_t N>
    void bytes(const std::array<std::uint8_t, N>& values) {
        out.insert(out.end(), values.begin(), values.end());
    }
    void text(const std::string& value) {
        // One bad string marks the whole output as unusable. The walk still runs to its end, and
        // encode_project_bundle checks the flag afterwards.
        bad_text = bad_text || !is_valid_utf8(value);
        u64(value.size());
        out.insert(out.end(), value.begin(), value.end());
    }
    // The unused size keeps the signature equal to the reader's, so the bundle walk can call
    // either.
    template <typename T>
    void list(const std::vector<T>& values, std::size_t /*min_element_bytes*/) {
        u64(values.size());
        for (const auto& value : values) {
            walk(*this, value);
        }
    }
};

// After the first error every read yields zeros and lists stay empty; only the first error is kept.
class QmbReader {
public:
    // Only a view is kept, so the bytes must outlive the reader.
    explicit QmbReader(std::span<const std::uint8_t> input) : input_(input) {}

    const std::string& error() const { return error_; }
    bool failed() const { return !error_.empty(); }

    void u8(std::uint8_t& value) { value = next(); }
    void boolean(bool& value) {
        // Taken before the read, so that the message names the offending byte and not the one
        // after it.
        const std::size_t at = position_;
        const std::uint8_t raw = next();
        if (raw > 1) {
            fail("invalid boolean value " + std::to_string(raw) + " at byte " + std::to_string(at));
        }
        value = raw == 1;
    }
    std::uint64_t u64() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            // Widened before the shift, because shifting an int by 32 or more is undefined.
            value |= std::uint64_t{next()} << (8 * i);
        }
        return value;
    }
    void f32(float& value) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            bits |= std::uint32_t{next()} << (8 * i);
        }
        value = std::bit_cast<float>(bits);
    }
    void opt(state::OptByte& value) {
        const std::size_t at = position_;
        const std::uint8_t tag = next();
        // Clears what the cell held before, so tag 0 or a bad tag leaves it empty.
        value.reset();
        if (tag == 1) {
            value = next();
        } else if (tag != 0) {
            fail("invalid option tag " + std::to_string(tag) + " at byte " + std::to_string(at));
        }
    }
    template <std::size_t N>
    void bytes(std::array<std::uint8_t, N>& values) {
        for (auto& value : values) {
            value = next();
        }
    }
    void text(std::string& value) {
        const std::size_t at = position_;
        const std::uint64_t length = u64();
        value.clear();
        // A length cut short by the end of input is padded with zeros and must not be used.
        if (failed()) {
            return;
        }
        // Compared as 64 bits, before the cast to size_t below could cut off high bits.
        if (length > remaining()) {
            fail("string length " + std::to_string(length) + " at byte " + std::to_string(at) + " exceeds the " +
                 std::to_string(remaining()) + " bytes left");
            return;
        }
        value.assign(reinterpret_cast<const char*>(input_.data() + position_), static_cast<std::size_t>(length));
        position_ += static_cast<std::size_t>(length);
        if (!is_valid_utf8(value)) {
            fail("invalid UTF-8 in the string at byte " + std::to_string(at));
        }
    }
    // A count must fit in what is left of the input at the element's smallest size, so a hostile
    // count cannot make us allocate more than the file itself could describe.
    template <typename T>
    void list(std::vector<T>& values, std::size_t min_element_bytes) {
        const std::size_t at = position_;
        const std::uint64_t count = u64();
        values.clear();
        if (failed()) {
            return;
        }
        // Dividing avoids the overflow that count times size could cause. With 100 bytes left and
        // 8-byte strings, 100 / 8 = 12, so a count of 13 is refused.
        if (count > remaining() / min_element_bytes) {
            fail("list length " + std::to_string(count) + " at byte " + std::to_string(at) + " exceeds the " +
                 std::to_string(remaining()) + " bytes left");
            return;
        }
        values.resize(static_cast<std::size_t>(count));
        for (auto& value : values) {
            walk(*this, value);
            // Without this stop, a long list would go on filling its elements with zeros after the
            // input had failed.
            if (failed()) {
                return;
            }
        }
    }

private:
    // Cannot wrap below zero: next() advances only while inside the input, and text() by no more
    // than what remains.
    std::size_t remaining() const { return input_.size() - position_; }
    // Every read of a single byte comes through here, so the end-of-input check lives in one place
    // and the walk needs none.
    std::uint8_t next() {
        if (failed()) {
            return 0;
        }
        if (position_ >= input_.size()) {
            fail("unexpected end of data at byte " + std::to_string(position_));
            return 0;
        }
        return input_[position_++];
    }
    void fail(std::string message) {
        // Later failures may only follow from the first, so its message is the one kept.
        if (error_.empty()) {
            error_ = std::move(message);
        }
    }

    std::span<const std::uint8_t> input_;
    std::size_t position_ = 0;
    std::string error_;
};

}  // namespace

Decoded<std::vector<std::uint8_t>> encode_project_bundle(const ProjectBinaryBundle& bundle) {
    QmbWriter writer;
    walk(writer, bundle);
    if (writer.bad_text) {
        return Decoded<std::vector<std::uint8_t>>::fail("a string is not valid UTF-8");
    }
    return Decoded<std::vector<std::uint8_t>>::of(std::move(writer.out));
}

Decoded<ProjectBinaryBundle> decode_project_bundle(std::span<const std::uint8_t> bytes) {
    QmbReader reader(bytes);
    ProjectBinaryBundle bundle;
    walk(reader, bundle);
    // One check after the whole walk is enough because errors stick. The partly filled bundle is
    // dropped here and never reaches the caller.
    if (reader.failed()) {
        return Decoded<ProjectBinaryBundle>::fail(reader.error());
    }
    return Decoded<ProjectBinaryBundle>::of(std::move(bundle));
}

}  // namespace quillmoth::persistence
