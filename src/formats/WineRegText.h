#pragma once

// Wine's own registry files (system.reg, user.reg, userdef.reg of a prefix), read into a
// RegistryKey tree and written back so that every line a change does not touch stays as it was:
// Wine keeps using the prefix, and a diff of the file shows only what was changed.
//
// The file ("WINE REGISTRY Version 2"): the first line, header lines (";; All keys relative to
// BASE", "#arch=win64", ...), then one block per key:
//
//     [Path\\To\\Key] 1797260486        path relative to BASE, "[]" is BASE itself; Unix seconds
//     #time=1dd8bdbfdc73bea              the same time as a FILETIME in hex; "#class", "#link"...
//     @="text"                           the unnamed value; "name"= for the others
//     "x"=str(2):"%windir%"              REG_EXPAND_SZ; str(7): REG_MULTI_SZ; str: REG_SZ
//     "n"=dword:0000002a                 a four-byte REG_DWORD
//     "b"=hex:01,02,\                    REG_BINARY; hex(N): any other type N (N in hex); a line
//       03                               ending in "\" goes on, after two blanks, on the next
//
// Strings are UTF-16, written in ASCII: "\\" and "\"" (in key names "\[" and "\]" instead of
// "\""), \a \b \t \n \v \f \r \e, octal for other control characters, and \x with the hex UTF-16
// unit for every character above 127. Key paths are unescaped first, then split at "\"; empty
// components are skipped. A string value in string form shows its data without the final NUL
// unit; one that does not end in a NUL unit (or has an odd length) is written as hex(N) bytes.
// Blank lines and ";" lines are ignored; LF or CR LF line ends (lines written anew take the
// first line's). Around the forms, blanks are allowed where Wine skips them.
//
// In the tree: names are UTF-8, units that do not decode (lone surrogates) U+FFFD. Key names may
// hold characters the REGEDIT4 hives refuse (they are escaped here). String values (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) hold the UTF-8 form of their UTF-16 data with its NUL units, as the
// ANSI registry calls return it, an odd last byte of hex-form data kept as it is; every other type
// holds its raw bytes. Names match as the tree matches them (ASCII case folded).
//
// Writing keeps lines. A block runs from the blank lines before its key line (Wine writes one
// before each) to the next block, its comment lines included; the header is what comes before
// the first block. A key whose values and subkey names are as read keeps its blocks byte for
// byte. A changed key (a value set, added or removed, a subkey added or removed) gets the given
// time on its key line and "#time", keeps its other option lines and the lines of its unchanged
// values, has its changed values rewritten in their place and new ones added after its last
// value, in Wine's form. Removed keys lose their blocks. A key that must now have a block and had
// none (a new key, a key that got values, a key without values that lost its last subkey) is
// written in Wine's form where Wine would write it: keys depth-first, a parent before its
// children, subkeys in Wine's order (UTF-16 units, ASCII letters compared as lower case), i.e.
// before the first existing block that comes after it. A key without values that has subkeys
// gets no block, as Wine writes none. Reading names a key as its first key line writes it: the
// key lines of a key renamed in case (and of its subkeys) are rewritten with the tree's names,
// their times kept, and so is a later key line that would name a key otherwise once the key's
// first line is gone.
//
// Values keep the tree's order as long as it is the file's order with values added at the end (as
// RegistryKey keeps it); a value moved out of that order is written again after the others.
// Limits: a key name holding "\" or an empty key name cannot be kept (they read back as a path);
// values the caller changes are converted from UTF-8, so an odd last byte of string data is not
// kept through a change; Wine's full Unicode case folding is not followed beyond ASCII.

#include "formats/RegistryKey.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// Where a file's bytes come from when it is not held whole: read a piece at a time, so that a big
// hive never sits in memory beside its tree. It must hold the same bytes while the file read from
// it is in use.
class WineRegSource {
public:
    virtual ~WineRegSource() = default;
    virtual std::size_t Size() const = 0;
    // Reads size bytes at offset into out; false when they cannot be read.
    virtual bool ReadAt(std::size_t offset, char* out, std::size_t size) = 0;
};

class WineRegFile {
    class Writer;

public:
    // Offsets are kept in 32 bits; no hive comes near this.
    static constexpr std::size_t MaxText = std::size_t{1} << 30;
    // Gets the written file a piece at a time; false stops the writing.
    using Output = std::function<bool(std::string_view)>;

    // Until a file is parsed (or after a parse fails) the object stands for a file of just the
    // first line, so Write makes a new file in Wine's form.
    WineRegFile();
    ~WineRegFile();
    WineRegFile(WineRegFile&&) noexcept;
    WineRegFile& operator=(WineRegFile&&) noexcept;

    // Parses a whole file. False, with error "line N: what is wrong", when it is not a Wine
    // registry file: wrong first line, a value before any key, a malformed key or value line, bad
    // hex, a key nested deeper than RegistryKey::MaxDepth, a text over MaxText bytes. Linear in
    // the size of the text.
    bool Parse(std::string_view text, std::string& error);
    // The same, keeping the text given instead of a copy of it.
    bool Parse(std::string&& text, std::string& error);
    // The same, reading from source, which must outlive this object's use of it; nothing of the
    // text is held but a window over it. A piece that cannot be read fails the parse ("line N:
    // the file cannot be read") and, later, the Fill or the writing that needed it.
    bool Parse(WineRegSource& source, std::string& error);
    // What follows "All keys relative to " in the header, as written (escapes and all), e.g.
    // "REGISTRY\\User\\S-1-5-21-0-0-0-1000"; empty when absent.
    std::string RelativeTo() const;
    // Fills root (a fresh key) with every key and value of the file. Several blocks of one key
    // merge: a later value replaces an earlier one of the same name, keeping its place. False
    // when the source could not be read again (root then holds part of the file).
    bool Fill(RegistryKey& root) const;
    // The same for the keys at paths (names joined by one "\") and their values only, with the
    // keys on the way to them: for a few settings of a big hive.
    bool FillKeys(RegistryKey& root, const std::vector<std::string_view>& paths) const;
    // The file for tree, the hive as it should be now, keeping every line it does not change (see
    // above). Keys and values written anew get the time nowUnixSeconds. Writing the tree exactly as
    // Fill produced it gives back the parsed text byte for byte.
    std::string Write(const RegistryKey& tree, std::int64_t nowUnixSeconds) const;

    // A writing prepared for a tree that must not change until it is done: whether it would
    // give back the parsed text unchanged, and the writing itself, a piece at a time.
    class Save {
    public:
        Save(Save&&) noexcept;
        ~Save();
        bool Unchanged() const;
        // False when out refused a piece or the source could not be read again.
        bool WriteTo(const Output& out);

    private:
        friend class WineRegFile;
        explicit Save(std::unique_ptr<Writer> writer);
        std::unique_ptr<Writer> m_writer;
    };
    Save Prepare(const RegistryKey& tree, std::int64_t nowUnixSeconds) const;

private:
    class Reader;

    static constexpr std::uint32_t None = 0xFFFFFFFFu;

    // Everything is kept in a few flat arrays with 32-bit offsets (a file is at most MaxText
    // bytes), names interned as the tree interns them, data decoded again from the text when it
    // is needed: a hive is read once per process, and fresh memory is what that costs most.
    enum class LineKind : std::uint8_t { Key, Time, Option, Value, Other }; // Other: blank, comment
    // One line of a block, a value line with its continuation lines: from begin in the text to
    // the next line's begin (or the end of the text), its line end included.
    struct Line {
        std::uint32_t begin;
        std::uint32_t packed; // the kind in the top 3 bits; a value line's StoredValue below
        static Line Of(std::size_t begin, LineKind kind, std::uint32_t value) {
            return {static_cast<std::uint32_t>(begin),
                    static_cast<std::uint32_t>(kind) << 29 | value};
        }
        LineKind Kind() const { return static_cast<LineKind>(packed >> 29); }
        // A value line takes at least 4 bytes, so MaxText bytes hold fewer values than 29 bits count.
        std::uint32_t Value() const { return packed & 0x1FFFFFFFu; }
    };
    struct Block {
        std::uint32_t key;
        std::uint32_t firstLine; // [firstLine, endLine) of m_lines, the key line first
        std::uint32_t endLine;
        std::uint32_t contentEnd; // after the last line that is not blank or a comment
        std::uint32_t pathEnd;    // offset in the text just past the key line's "]"
        bool exact; // every name on its path written as the key's first block wrote it
    };
    struct StoredValue {
        RegName name;                 // as first written
        std::uint32_t dataLine = 0;   // where the value line its data comes from begins
        std::uint32_t type = 0;
        std::uint32_t firstLine = 0; // its first line, which gives its place
        std::uint32_t next = None;   // the key's next value
    };
    struct StoredKey {
        RegName name; // as first written
        std::uint32_t parent = None;
        std::uint32_t childCount = 0;
        std::uint32_t lastBlock = None;
        std::uint32_t firstValue = None; // values in the order of their first lines
        std::uint32_t lastValue = None;
        std::uint32_t valueCount = 0;
    };

    // The subkey of parent with that name, or None.
    std::uint32_t FindChild(std::uint32_t parent, std::string_view name) const;
    std::size_t LineEnd(std::uint32_t line) const {
        return line + 1 < m_lines.size() ? m_lines[line + 1].begin : m_size;
    }
    // The text from begin to end, valid until the next call; zeros where it cannot be read.
    std::string_view Slice(std::size_t begin, std::size_t end) const;
    void FillValues(RegistryKey& key, std::uint32_t stored, Reader& decoder) const;
    bool Parse(std::string& error);

    std::string m_text;                  // the text, when it is held
    WineRegSource* m_source = nullptr;   // otherwise where it is read from
    std::size_t m_size = 0;
    // The window over a source: m_window holds the text from m_windowBegin.
    mutable std::string m_window;
    mutable std::size_t m_windowBegin = 0;
    mutable bool m_readFailed = false;
    std::string m_lineEnd = "\n"; // the file's own, for the lines written anew
    std::size_t m_headerEnd = 0;  // the header is the text up to here
    std::string m_relativeTo;
    std::vector<Line> m_lines;
    std::vector<Block> m_blocks;
    std::vector<StoredKey> m_keys; // [0] is the base key; a parent comes before its subkeys
    std::vector<StoredValue> m_values;
    std::vector<std::uint32_t> m_childSlots; // open addressing by parent and folded name: key + 1
};

} // namespace nimbrel
