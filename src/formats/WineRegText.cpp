#include "formats/WineRegText.h"

#include "text/Text.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

namespace nimbrel {
namespace {

constexpr std::string_view Signature = "WINE REGISTRY Version 2";
constexpr std::string_view RelativeMarker = "All keys relative to ";
constexpr std::uint64_t SecondsFrom1601To1970 = 11644473600ull;
constexpr std::uint64_t FileTimeTicksPerSecond = 10000000ull;
constexpr std::size_t WrapColumn = 76; // Wine breaks a hex line once it has printed more
constexpr char16_t Replacement = 0xFFFD;
constexpr std::size_t npos = static_cast<std::size_t>(-1);

const char HexDigits[] = "0123456789abcdef";

// Wine skips what isspace() takes; a line never holds "\n".
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::size_t SkipSpace(std::string_view s, std::size_t pos) {
    while (pos < s.size() && IsSpace(s[pos]))
        ++pos;
    return pos;
}

bool IsStringType(std::uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// FNV-1a of the owner's index and the folded name.
std::uint64_t NameHash(std::uint32_t owner, std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](unsigned char c) { h = (h ^ c) * 0x100000001b3ull; };
    for (int shift = 0; shift < 32; shift += 8)
        mix(static_cast<unsigned char>(owner >> shift));
    for (const char c : name)
        mix(static_cast<unsigned char>(AsciiUpper(c)));
    return h ^ (h >> 29);
}

// Open addressing with linear probing over entry + 1 (0 is a free slot): the slot holding the
// entry that matches, or the free slot where it belongs. The table is never more than half full.
template <class Matches>
std::size_t Probe(const std::vector<std::uint32_t>& slots, std::uint64_t hash, Matches matches) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (slots[i] == 0 || matches(slots[i] - 1))
            return i;
    }
}

// Makes room for one more entry; hashOf gives an entry's hash.
template <class HashOf>
void Reserve(std::vector<std::uint32_t>& slots, std::size_t entries, HashOf hashOf) {
    if (!slots.empty() && (entries + 1) * 2 <= slots.size())
        return;
    std::vector<std::uint32_t> grown(std::max<std::size_t>(slots.size() * 2, 64), 0);
    for (const std::uint32_t slot : slots) {
        if (slot != 0)
            grown[Probe(grown, hashOf(slot - 1), [](std::uint32_t) { return false; })] = slot;
    }
    slots.swap(grown);
}

// ---- UTF-16 and UTF-8 ----

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Each byte that does not start a well-formed sequence becomes U+FFFD.
std::u16string ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, cp = c & 0x07, least = 0x10000;
        }
        bool ok = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        if (!ok || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += Replacement;
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}

// ---- escapes ----

// Wine's C escapes, each letter at the place of the control character it stands for.
constexpr char kControlEscapes[] = ".......abtnvfr.............e....";

// Takes UTF-16 units one at a time and appends their UTF-8 form: pairs of surrogates join, lone
// ones become U+FFFD.
class Utf8Sink {
public:
    explicit Utf8Sink(std::string& out) : m_out(out) {}
    ~Utf8Sink() { Finish(); }
    Utf8Sink(const Utf8Sink&) = delete;
    Utf8Sink& operator=(const Utf8Sink&) = delete;

    void Unit(char16_t u) {
        if (m_high != 0) {
            const char16_t high = m_high;
            m_high = 0;
            if (u >= 0xDC00 && u <= 0xDFFF) {
                AppendUtf8(m_out, 0x10000 + ((static_cast<char32_t>(high - 0xD800) << 10) |
                                             static_cast<char32_t>(u - 0xDC00)));
                return;
            }
            AppendUtf8(m_out, Replacement);
        }
        if (u >= 0xD800 && u <= 0xDBFF)
            m_high = u;
        else
            AppendUtf8(m_out, u >= 0xDC00 && u <= 0xDFFF ? Replacement : u);
    }
    // Plain ASCII text, appended at once.
    void Ascii(std::string_view text) {
        Finish();
        m_out += text;
    }
    void Finish() {
        if (m_high != 0)
            AppendUtf8(m_out, Replacement);
        m_high = 0;
    }

private:
    std::string& m_out;
    char16_t m_high = 0;
};

// Reads escaped text from s at pos up to the first unescaped end character, as Wine does, and
// appends its UTF-8 form; the position after that character, or npos when there is none.
std::size_t ReadEscaped(std::string_view s, std::size_t pos, char end, std::string& out) {
    Utf8Sink sink(out);
    while (pos < s.size()) {
        std::size_t run = pos;
        while (run < s.size() && s[run] != end && s[run] != '\\' &&
               static_cast<unsigned char>(s[run]) < 0x80)
            ++run;
        if (run > pos) {
            sink.Ascii(s.substr(pos, run - pos));
            pos = run;
            continue;
        }
        const char c = s[pos];
        if (c == end)
            return pos + 1;
        if (c != '\\') {
            sink.Unit(static_cast<unsigned char>(c)); // bytes as Latin-1, as Wine reads them
            ++pos;
            continue;
        }
        if (++pos >= s.size())
            return npos;
        const char e = s[pos++];
        // The letters of the C escapes stand at their control characters' places.
        if (const std::size_t control = std::string_view(kControlEscapes).find(e);
            e != '.' && control != std::string_view::npos) {
            sink.Unit(static_cast<char16_t>(control));
            continue;
        }
        switch (e) {
        case 'x': {
            if (pos >= s.size() || HexValue(s[pos]) < 0) {
                sink.Unit(u'x');
                break;
            }
            unsigned unit = 0;
            for (int digits = 0; digits < 4 && pos < s.size() && HexValue(s[pos]) >= 0; ++digits)
                unit = unit * 16 + static_cast<unsigned>(HexValue(s[pos++]));
            sink.Unit(static_cast<char16_t>(unit));
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned unit = static_cast<unsigned>(e - '0');
                for (int digits = 1; digits < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7';
                     ++digits)
                    unit = unit * 8 + static_cast<unsigned>(s[pos++] - '0');
                sink.Unit(static_cast<char16_t>(unit));
            } else {
                sink.Unit(static_cast<unsigned char>(e)); // "\c" is c
            }
        }
    }
    return npos;
}

// Wine's escaping of UTF-16 text; special holds the characters that close it ("\"", or "[]" for
// key names). How many characters it wrote, which Wine counts for wrapping hex lines.
std::size_t AppendEscaped(std::string& out, std::u16string_view units, std::string_view special) {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        const bool hasNext = i + 1 < units.size();
        const char16_t next = hasNext ? units[i + 1] : 0;
        if (u > 127) {
            // Four digits when a hex digit follows, which would otherwise be read as part of it.
            const bool padded = hasNext && next < 128 && HexValue(static_cast<char>(next)) >= 0;
            out += "\\x";
            out += HexNumber(u, padded ? 4 : 1);
        } else if (u < 32) {
            out += '\\';
            if (kControlEscapes[u] != '.') {
                out += kControlEscapes[u];
            } else if (hasNext && next >= '0' && next <= '7') {
                out += static_cast<char>('0' + ((u >> 6) & 7));
                out += static_cast<char>('0' + ((u >> 3) & 7));
                out += static_cast<char>('0' + (u & 7));
            } else {
                if (u >= 8)
                    out += static_cast<char>('0' + (u >> 3));
                out += static_cast<char>('0' + (u & 7));
            }
        } else {
            const char c = static_cast<char>(u);
            if (c == '\\' || special.find(c) != std::string_view::npos)
                out += '\\';
            out += c;
        }
    }
    return out.size() - start;
}

std::size_t AppendEscapedName(std::string& out, std::string_view name, std::string_view special) {
    return AppendEscaped(out, ToUtf16(name), special);
}

// A value line (with its continuation lines) as Wine writes it.
void AppendValueLine(std::string& out, const RegistryKey::Value& value, std::string_view lineEnd) {
    std::size_t count = 2; // "@=", or the quotes and "=" around the name
    if (value.name.empty()) {
        out += '@';
    } else {
        out += '"';
        count += 1 + AppendEscapedName(out, value.name, "\"");
        out += '"';
    }
    out += '=';
    std::vector<std::uint8_t> converted;
    std::span<const std::uint8_t> bytes(value.data.data(), value.data.size());
    if (IsStringType(value.type)) {
        const std::u16string units = ToUtf16(
            std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size()));
        if (!units.empty() && units.back() == 0) {
            if (value.type != REG_SZ)
                out += "str(" + HexNumber(value.type, 1) + "):";
            out += '"';
            AppendEscaped(out, std::u16string_view(units).substr(0, units.size() - 1), "\"");
            out += '"';
            out += lineEnd;
            return;
        }
        for (const char16_t u : units) {
            converted.push_back(static_cast<std::uint8_t>(u & 0xFF));
            converted.push_back(static_cast<std::uint8_t>(u >> 8));
        }
        bytes = {converted.data(), converted.size()};
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        const auto& d = value.data;
        out += "dword:";
        out += HexNumber(
            d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24), 8);
        out += lineEnd;
        return;
    }
    const std::string tag =
        value.type == REG_BINARY ? "hex:" : "hex(" + HexNumber(value.type, 1) + "):";
    out += tag;
    count += tag.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += HexDigits[bytes[i] >> 4];
        out += HexDigits[bytes[i] & 0xF];
        count += 2;
        if (i + 1 < bytes.size()) {
            out += ',';
            if (++count > WrapColumn) {
                out += '\\';
                out += lineEnd;
                out += "  ";
                count = 2;
            }
        }
    }
    out += lineEnd;
}

// Wine orders subkeys by their UTF-16 units with ASCII letters folded to lower case.
std::u16string OrderKey(std::string_view name) {
    std::u16string units = ToUtf16(name);
    for (char16_t& u : units) {
        if (u >= 'A' && u <= 'Z')
            u = static_cast<char16_t>(u - 'A' + 'a');
    }
    return units;
}

// Whether a comes before b in Wine's order. Over an ASCII prefix the bytes are the units; only
// where both names go on with other bytes are they converted.
bool WineOrderLess(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
        const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
        if (x >= 0x80 || y >= 0x80) {
            if (x < 0x80 || y < 0x80)
                return x < y; // any unit of the other name is above 127
            return OrderKey(a.substr(i)) < OrderKey(b.substr(i));
        }
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

} // namespace

// ---- reading ----

class WineRegFile::Reader {
public:
    explicit Reader(WineRegFile& file) : m_file(file) {}
    // Only for Data: a reader of a parsed file stores nothing in it.
    explicit Reader(const WineRegFile& file) : m_file(const_cast<WineRegFile&>(file)) {}

    bool Run(std::string& error) {
        const bool read = ReadAll();
        if (m_file.m_readFailed)
            m_problem = "the file cannot be read";
        if (!read || m_file.m_readFailed) {
            error = "line " + std::to_string(std::max<std::size_t>(m_number, 1)) + ": " + m_problem;
            return false;
        }
        return true;
    }

    // The data of a parsed value, read again from its line; valid until the next call.
    std::string_view Data(const StoredValue& value) {
        m_next = value.dataLine;
        std::uint32_t type = 0;
        if (!NextLine() || !ParseValue(SkipSpace(m_line, 0), type))
            m_data.clear(); // only when the text is not what was parsed: the source failed
        return m_data;
    }

private:
    bool Fail(std::string problem) {
        m_problem = std::move(problem);
        return false;
    }

    // The next physical line: m_begin, m_end (past its line end) and m_line (without it), valid
    // until the next line is taken.
    bool NextLine() {
        const std::size_t size = m_file.m_size;
        // After a failed read the text is not what was parsed: nothing more is read of it.
        if (m_next >= size || m_file.m_readFailed)
            return false;
        m_begin = m_next;
        std::string_view view;
        std::size_t found = npos;
        for (std::size_t want = 512;; want *= 4) {
            const std::size_t end = std::min(size, m_begin + want);
            view = m_file.Slice(m_begin, end);
            found = view.find('\n');
            if (found != npos || end == size || m_file.m_readFailed)
                break;
        }
        std::size_t length = found == npos ? view.size() : found;
        m_end = m_begin + (found == npos ? view.size() : found + 1);
        m_crlf = found != npos && found > 0 && view[found - 1] == '\r';
        if (length > 0 && view[length - 1] == '\r')
            --length;
        m_line = view.substr(0, length);
        m_next = m_end;
        ++m_number;
        return true;
    }

    bool ReadAll() {
        if (!NextLine() || m_line != Signature)
            return Fail("not a Wine registry file (the first line is not \"" +
                        std::string(Signature) + "\")");
        m_file.m_lineEnd = m_crlf ? "\r\n" : "\n";
        m_file.m_headerEnd = m_end;
        // Sized once: growing these would touch twice the memory. A text not held is not counted
        // through; room reserved past what is used is never touched, so costs no memory.
        std::size_t lines = m_file.m_size / 8 + 16;
        if (m_file.m_source == nullptr)
            lines = static_cast<std::size_t>(std::count(m_file.m_text.begin() +
                                                            static_cast<std::ptrdiff_t>(m_end),
                                                        m_file.m_text.end(), '\n') +
                                             1);
        m_file.m_lines.reserve(lines);
        if (m_file.m_source != nullptr) {
            m_file.m_values.reserve(m_file.m_size / 16 + 16);
            m_file.m_keys.reserve(m_file.m_size / 32 + 16);
            m_file.m_blocks.reserve(m_file.m_size / 32 + 16);
        }

        while (NextLine()) {
            const std::size_t start = SkipSpace(m_line, 0);
            const bool blank = start == m_line.size();
            const char c = blank ? '\0' : m_line[start];
            if (blank) {
                // Blank lines before a key line belong to its block (Wine writes one before each),
                // so a block goes with the blank line that set it apart.
                m_blanks.push_back(static_cast<std::uint32_t>(m_begin));
            } else if (c == '[') {
                if (!ReadKeyLine(start + 1))
                    return false;
            } else if (m_block == None) {
                if (c == ';' || c == '#') {
                    if (c == ';' && m_file.m_relativeTo.empty())
                        ReadRelativeTo();
                    m_blanks.clear();
                    m_file.m_headerEnd = m_end;
                } else if (c == '@' || c == '"') {
                    return Fail("a value before any key");
                } else {
                    return Fail("unrecognised line");
                }
            } else if (c == '@' || c == '"') {
                AddBlanks();
                if (!ReadValueLine(start))
                    return false;
            } else if (c == '#') {
                AddBlanks();
                AddLine(m_begin,
                        m_line.substr(start, 6) == "#time=" ? LineKind::Time : LineKind::Option);
            } else if (c == ';') {
                AddBlanks();
                AddLine(m_begin, LineKind::Other);
            } else {
                return Fail("unrecognised line");
            }
        }
        if (m_block == None)
            m_file.m_headerEnd = m_file.m_size;
        AddBlanks();
        CloseBlock();
        return true;
    }

    void ReadRelativeTo() {
        const std::size_t at = m_line.find(RelativeMarker);
        if (at == std::string_view::npos)
            return;
        std::string_view rest = m_line.substr(at + RelativeMarker.size());
        while (!rest.empty() && IsSpace(rest.back()))
            rest.remove_suffix(1);
        m_file.m_relativeTo = rest;
    }

    // Adds a line of the current block: from begin, a value line with its continuation lines.
    void AddLine(std::size_t begin, LineKind kind, std::uint32_t value = 0) {
        m_file.m_lines.push_back(Line::Of(begin, kind, value));
        if (kind != LineKind::Other)
            m_file.m_blocks[m_block].contentEnd = static_cast<std::uint32_t>(m_file.m_lines.size());
    }

    // The blank lines met since the last line that was not, once a line shows they are not
    // followed by a key line.
    void AddBlanks() {
        if (m_block != None) {
            for (const std::uint32_t begin : m_blanks)
                AddLine(begin, LineKind::Other);
        }
        m_blanks.clear();
    }

    void CloseBlock() {
        if (m_block != None)
            m_file.m_blocks[m_block].endLine = static_cast<std::uint32_t>(m_file.m_lines.size());
    }

    bool ReadKeyLine(std::size_t pos) {
        m_path.clear();
        const std::size_t end = ReadEscaped(m_line, pos, ']', m_path);
        if (end == npos)
            return Fail("key line without closing ]");

        // "\" in UTF-8 stands only for the unit "\", the separator; empty names are skipped.
        std::uint32_t key = 0;
        std::size_t depth = 0;
        bool exact = true;
        for (std::size_t i = 0; i < m_path.size();) {
            const std::size_t cut = std::min(m_path.find('\\', i), m_path.size());
            if (cut > i) {
                if (++depth > RegistryKey::MaxDepth)
                    return Fail("key nested too deeply");
                const std::string_view name = std::string_view(m_path).substr(i, cut - i);
                key = Child(key, name);
                exact = exact && m_file.m_keys[key].name == name;
            }
            i = cut + 1;
        }

        CloseBlock();
        m_block = static_cast<std::uint32_t>(m_file.m_blocks.size());
        const auto firstLine = static_cast<std::uint32_t>(m_file.m_lines.size());
        m_file.m_blocks.push_back(Block{key, firstLine, firstLine, firstLine,
                                        static_cast<std::uint32_t>(m_begin + end), exact});
        m_file.m_keys[key].lastBlock = m_block;
        AddBlanks();
        AddLine(m_begin, LineKind::Key);
        return true;
    }

    // The subkey of parent with that name, made when missing.
    std::uint32_t Child(std::uint32_t parent, std::string_view name) {
        std::vector<StoredKey>& keys = m_file.m_keys;
        Reserve(m_file.m_childSlots, keys.size(), [&](std::uint32_t k) {
            return NameHash(keys[k].parent, keys[k].name.View());
        });
        const std::size_t slot =
            Probe(m_file.m_childSlots, NameHash(parent, name), [&](std::uint32_t k) {
                return keys[k].parent == parent && EqualsNoCaseAscii(keys[k].name.View(), name);
            });
        if (m_file.m_childSlots[slot] != 0)
            return m_file.m_childSlots[slot] - 1;
        const auto key = static_cast<std::uint32_t>(keys.size());
        StoredKey made;
        made.name = RegName(name);
        made.parent = parent;
        keys.push_back(made);
        ++keys[parent].childCount;
        m_file.m_childSlots[slot] = key + 1;
        return key;
    }

    bool ReadValueLine(std::size_t pos) {
        m_lineStart = m_begin; // continuation lines move m_begin on
        std::uint32_t type = REG_SZ;
        if (!ParseValue(pos, type))
            return false;
        StoreValue(type);
        return true;
    }

    // A value line from pos on, its continuation lines included: its name in m_name, its data in
    // m_data, as the tree holds them.
    bool ParseValue(std::size_t pos, std::uint32_t& type) {
        m_name.clear();
        if (m_line[pos] == '@') {
            ++pos;
        } else if ((pos = ReadEscaped(m_line, pos + 1, '"', m_name)) == npos) {
            return Fail("value name without closing quote");
        }
        pos = SkipSpace(m_line, pos);
        if (pos >= m_line.size() || m_line[pos] != '=')
            return Fail("value name not followed by =");
        pos = SkipSpace(m_line, pos + 1);

        const std::string_view rest = m_line.substr(pos);
        type = REG_SZ;
        m_data.clear();
        if (const std::size_t skip = StringTag(rest, type); skip != 0) {
            if (!ReadString(pos + skip))
                return false;
        } else if (rest.substr(0, 6) == "dword:") {
            type = REG_DWORD;
            if (!ReadDword(pos + 6))
                return false;
        } else if (rest.substr(0, 4) == "hex:" || rest.substr(0, 4) == "hex(") {
            type = REG_BINARY;
            std::size_t at = pos + 4;
            if (rest[3] == '(' && !ReadHexType(at, type))
                return false;
            if (!ReadHexBytes(at))
                return false;
            if (IsStringType(type))
                StringBytesToText();
        } else {
            return Fail("unknown value data form");
        }
        return true;
    }

    // The length of a string form's tag up to its opening quote, 0 when rest starts with none.
    static std::size_t StringTag(std::string_view rest, std::uint32_t& type) {
        struct Tag {
            std::string_view text;
            std::uint32_t type;
        };
        static constexpr Tag Tags[] = {{"\"", REG_SZ},
                                       {"str:\"", REG_SZ},
                                       {"str(2):\"", REG_EXPAND_SZ},
                                       {"str(7):\"", REG_MULTI_SZ}};
        for (const Tag& tag : Tags) {
            if (rest.substr(0, tag.text.size()) == tag.text) {
                type = tag.type;
                return tag.text.size();
            }
        }
        return 0;
    }

    bool ReadString(std::size_t pos) {
        pos = ReadEscaped(m_line, pos, '"', m_data);
        if (pos == npos)
            return Fail("string without closing quote");
        if (SkipSpace(m_line, pos) != m_line.size())
            return Fail("text after a string's closing quote");
        m_data += '\0'; // the file does not show the terminating NUL
        return true;
    }

    bool ReadDword(std::size_t pos) {
        std::uint32_t n = 0;
        std::size_t digits = 0;
        for (; pos < m_line.size() && HexValue(m_line[pos]) >= 0; ++pos, ++digits)
            n = (n << 4) | static_cast<std::uint32_t>(HexValue(m_line[pos]));
        if (digits == 0 || digits > 8 || SkipSpace(m_line, pos) != m_line.size())
            return Fail("dword: needs up to 8 hex digits");
        for (int shift = 0; shift < 32; shift += 8)
            m_data += static_cast<char>(n >> shift);
        return true;
    }

    bool ReadHexType(std::size_t& pos, std::uint32_t& type) {
        type = 0;
        std::size_t digits = 0;
        for (; pos < m_line.size() && HexValue(m_line[pos]) >= 0; ++pos, ++digits)
            type = (type << 4) | static_cast<std::uint32_t>(HexValue(m_line[pos]));
        if (digits == 0 || digits > 8 || m_line.substr(pos, 2) != "):")
            return Fail("bad type in hex(N):");
        pos += 2;
        return true;
    }

    // Bytes of one or two hex digits, separated by commas and blanks; a "\" at the end of a line
    // goes on with the next, whose leading blanks are skipped.
    bool ReadHexBytes(std::size_t pos) {
        for (;;) {
            pos = SkipSpace(m_line, pos);
            while (pos < m_line.size() && HexValue(m_line[pos]) >= 0) {
                unsigned byte = 0;
                for (; pos < m_line.size() && HexValue(m_line[pos]) >= 0; ++pos) {
                    byte = byte * 16 + static_cast<unsigned>(HexValue(m_line[pos]));
                    if (byte > 0xFF)
                        return Fail("bad hex byte");
                }
                m_data += static_cast<char>(byte);
                pos = SkipSpace(m_line, pos);
                if (pos < m_line.size() && m_line[pos] == ',')
                    pos = SkipSpace(m_line, pos + 1);
            }
            if (pos == m_line.size())
                return true;
            if (m_line[pos] != '\\' || SkipSpace(m_line, pos + 1) != m_line.size())
                return Fail("bad hex data");
            if (!NextLine())
                return Fail("hex data continued past the end of the file");
            pos = 0;
        }
    }

    // Hex-form data of a string type: little-endian UTF-16, an odd last byte kept as it is.
    void StringBytesToText() {
        m_bytes.swap(m_data);
        m_data.clear();
        {
            Utf8Sink sink(m_data);
            for (std::size_t i = 0; i + 1 < m_bytes.size(); i += 2)
                sink.Unit(static_cast<char16_t>(static_cast<unsigned char>(m_bytes[i]) |
                                                (static_cast<unsigned char>(m_bytes[i + 1]) << 8)));
        }
        if (m_bytes.size() % 2 != 0)
            m_data += m_bytes.back();
    }

    // Stores m_name = m_data in the block's key: a name met before keeps its place.
    void StoreValue(std::uint32_t type) {
        const std::uint32_t key = m_file.m_blocks[m_block].key;
        std::vector<StoredValue>& values = m_file.m_values;
        std::uint32_t index = FindValue(key, m_name);
        if (index != None) {
            values[index].type = type; // a later line replaces the data
            values[index].dataLine = static_cast<std::uint32_t>(m_lineStart);
        } else {
            index = static_cast<std::uint32_t>(values.size());
            StoredValue made;
            made.name = RegName(m_name);
            made.dataLine = static_cast<std::uint32_t>(m_lineStart);
            made.type = type;
            made.firstLine = static_cast<std::uint32_t>(m_file.m_lines.size());
            values.push_back(made);
            m_valueKeys.push_back(key);
            StoredKey& owner = m_file.m_keys[key];
            if (owner.lastValue == None)
                owner.firstValue = index;
            else
                values[owner.lastValue].next = index;
            owner.lastValue = index;
            ++owner.valueCount;
            if (owner.valueCount == FewValues + 1) {
                for (std::uint32_t v = owner.firstValue; v != None; v = values[v].next)
                    Hash(v);
            } else if (owner.valueCount > FewValues) {
                Hash(index);
            }
        }
        AddLine(m_lineStart, LineKind::Value, index);
    }

    // A key's values are looked through while they are few, hashed by key and folded name once
    // they are many: most keys hold a few, and a table of them all would cost a third of the
    // file's size while it is read.
    static constexpr std::uint32_t FewValues = 8;

    std::uint32_t FindValue(std::uint32_t key, std::string_view name) const {
        const StoredKey& owner = m_file.m_keys[key];
        const std::vector<StoredValue>& values = m_file.m_values;
        if (owner.valueCount <= FewValues) {
            for (std::uint32_t v = owner.firstValue; v != None; v = values[v].next) {
                if (EqualsNoCaseAscii(values[v].name.View(), name))
                    return v;
            }
            return None;
        }
        const std::size_t slot = Probe(m_valueSlots, NameHash(key, name), [&](std::uint32_t v) {
            return m_valueKeys[v] == key && EqualsNoCaseAscii(values[v].name.View(), name);
        });
        return m_valueSlots[slot] == 0 ? None : m_valueSlots[slot] - 1;
    }

    void Hash(std::uint32_t value) {
        const std::vector<StoredValue>& values = m_file.m_values;
        const auto hashOf = [&](std::uint32_t v) {
            return NameHash(m_valueKeys[v], values[v].name.View());
        };
        Reserve(m_valueSlots, m_hashedValues++, hashOf);
        m_valueSlots[Probe(m_valueSlots, hashOf(value), [](std::uint32_t) { return false; })] =
            value + 1;
    }

    WineRegFile& m_file;
    std::size_t m_next = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_lineStart = 0;         // where the value line being read began
    std::vector<std::uint32_t> m_blanks; // where the blank lines not yet placed begin
    std::string_view m_line;
    bool m_crlf = false; // the line ends in CR LF
    std::size_t m_number = 0;
    std::uint32_t m_block = None;
    // Scratch, reused from line to line.
    std::string m_path;
    std::string m_name;
    std::string m_bytes;
    std::string m_data;
    std::vector<std::uint32_t> m_valueKeys;  // per stored value, its key
    std::vector<std::uint32_t> m_valueSlots; // the many values of a key: value + 1
    std::size_t m_hashedValues = 0;
    std::string m_problem;
};

// ---- writing ----

class WineRegFile::Writer {
public:
    Writer(const WineRegFile& file, std::int64_t now)
        : m_file(file), m_decoder(file), m_plans(file.m_keys.size()),
          m_actions(file.m_values.size(), Action::Keep), m_named(file.m_keys.size(), 0),
          m_now(std::to_string(now)) {
        const std::uint64_t ticks =
            (static_cast<std::uint64_t>(now) + SecondsFrom1601To1970) * FileTimeTicksPerSecond;
        // Wine prints it as "%x%08x" of its two halves.
        m_fileTime = "#time=" + HexNumber(static_cast<std::uint32_t>(ticks >> 32), 1) +
                     HexNumber(static_cast<std::uint32_t>(ticks), 8);
    }

    // Compares tree with the file: which keys changed, which lines stay.
    void Compare(const RegistryKey& tree) {
        Visit(tree, 0, false, 0);
        std::sort(m_newBlocks.begin(), m_newBlocks.end(),
                  [](const NewBlock& a, const NewBlock& b) { return a.rank < b.rank; });
    }

    // Whether the writing gives back the parsed text, found by a writing that passes nothing on.
    bool Unchanged() {
        if (!m_unchanged) {
            WriteAll(nullptr);
            m_unchanged = m_same && m_sameTo == m_file.m_size;
        }
        return *m_unchanged;
    }

    // The file, to out a piece at a time (null: a dry run). False when out refused a piece or
    // the text could not be read again.
    bool WriteAll(const Output* out) {
        m_sink = out;
        m_pending.clear();
        m_copyBegin = m_copyEnd = 0;
        m_written = 0;
        m_sameTo = 0;
        m_same = true;
        m_ok = true;
        m_afterNewBlock = false;
        std::fill(m_named.begin(), m_named.end(), std::uint8_t{0});
        m_named[0] = 1; // the base key has no name to give
        Copy(0, m_file.m_headerEnd);

        // Each new block goes before the first kept block (in file order) that comes after it in
        // Wine's order; with the running maximum of the kept blocks' ranks that is a merge.
        std::size_t next = 0;
        std::uint32_t highest = 0;
        bool any = false;
        for (std::uint32_t b = 0; b <= m_file.m_blocks.size() && m_ok; ++b) {
            const bool end = b == m_file.m_blocks.size();
            if (!end) {
                const Plan& plan = m_plans[m_file.m_blocks[b].key];
                if (!plan.tree)
                    continue;
                highest = any ? std::max(highest, plan.rank) : plan.rank;
                any = true;
            }
            while (next < m_newBlocks.size() && (end || highest > m_newBlocks[next].rank))
                WriteNewBlock(m_newBlocks[next++]);
            if (!end)
                WriteBlock(b);
        }
        FlushCopy();
        FlushPending();
        m_sink = nullptr;
        return m_ok && !m_file.m_readFailed;
    }

private:
    enum class Action : std::uint8_t { Keep, Rewrite, Drop };
    struct Plan {
        const RegistryKey* tree = nullptr; // null: the key is gone
        std::uint32_t rank = 0;            // its place in Wine's order
        bool changed = false;
        bool pathChanged = false; // a name on its path changed case: its key lines are rewritten
    };
    // Pieces of text passed on at a time.
    static constexpr std::size_t Piece = std::size_t{1} << 20;
    struct NewBlock {
        const RegistryKey* key;
        std::uint32_t rank;
        std::string path;
        std::uint32_t stored; // the stored key it names, itself or its nearest ancestor
    };

    // Depth is bounded by RegistryKey::MaxDepth, so recursion is safe.
    // nearest: the stored key that is key or its nearest stored ancestor.
    void Visit(const RegistryKey& key, std::uint32_t stored, bool pathChanged,
               std::uint32_t nearest) {
        const auto rank = static_cast<std::uint32_t>(m_nextRank++);
        // The subkeys in Wine's order, on a stack shared by the whole walk.
        const std::size_t first = m_children.size();
        for (std::size_t i = 0; const RegistryKey* child = key.ChildAt(i); ++i)
            m_children.push_back(child);
        const std::size_t count = m_children.size() - first;
        std::sort(m_children.begin() + static_cast<std::ptrdiff_t>(first), m_children.end(),
                  [](const RegistryKey* a, const RegistryKey* b) {
                      return WineOrderLess(a->Name(), b->Name());
                  });

        bool changed = stored == None;
        if (stored != None) {
            Plan& plan = m_plans[stored];
            plan.tree = &key;
            plan.rank = rank;
            plan.pathChanged = pathChanged;
            const bool sameValues = PlanValues(key, stored); // plans the lines, whatever else
            changed = !sameValues || count != m_file.m_keys[stored].childCount;
        }
        m_path.push_back(&key);
        for (std::size_t i = first; i < first + count; ++i) {
            const RegistryKey& child = *m_children[i];
            const std::uint32_t s = stored == None ? None : m_file.FindChild(stored, child.Name());
            const bool renamed = s != None && m_file.m_keys[s].name.View() != child.Name();
            changed = changed || s == None || renamed;
            Visit(child, s, pathChanged || renamed, s == None ? nearest : s);
        }
        m_children.resize(first);
        m_path.pop_back();
        if (stored != None)
            m_plans[stored].changed = changed;

        // Wine writes a block for a key with values or without subkeys; one that had none gets
        // one only when it changed, so an untouched file keeps its implicit keys implicit.
        const bool needsBlock = key.ValueCount() > 0 || !key.HasChildren();
        if (needsBlock && changed && (stored == None || m_file.m_keys[stored].lastBlock == None))
            m_newBlocks.push_back(NewBlock{&key, rank, EscapedPath(key), nearest});
    }

    bool SameValue(const RegistryKey::Value& v, const StoredValue& old) {
        if (v.type != old.type || v.name.View() != old.name.View())
            return false;
        const std::string_view data = m_decoder.Data(old);
        return v.data.size() == data.size() &&
               std::equal(v.data.begin(), v.data.end(), data.begin(),
                          [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
    }

    // Whether the values are all as read; otherwise which lines go, stay or are rewritten. Values
    // stay in place as long as the tree's order follows the file's.
    bool PlanValues(const RegistryKey& key, std::uint32_t stored) {
        const StoredKey& was = m_file.m_keys[stored];
        bool same = key.ValueCount() == was.valueCount;
        std::uint32_t v = was.firstValue;
        for (std::size_t i = 0; same && v != None; ++i, v = m_file.m_values[v].next)
            same = SameValue(*key.ValueAt(i), m_file.m_values[v]);
        if (same)
            return true;

        std::unordered_map<std::string, std::pair<std::size_t, std::uint32_t>> byName;
        std::size_t place = 0;
        for (v = was.firstValue; v != None; v = m_file.m_values[v].next) {
            byName.emplace(RegistryKey::Fold(m_file.m_values[v].name.View()),
                           std::make_pair(place++, v));
            m_actions[v] = Action::Drop;
        }
        std::size_t next = 0;
        bool inOrder = true;
        for (std::size_t i = 0; const RegistryKey::Value* value = key.ValueAt(i); ++i) {
            if (inOrder) {
                const auto it = byName.find(RegistryKey::Fold(value->name));
                if (it != byName.end() && it->second.first >= next) {
                    const std::uint32_t old = it->second.second;
                    next = it->second.first + 1;
                    if (SameValue(*value, m_file.m_values[old])) {
                        m_actions[old] = Action::Keep;
                    } else {
                        m_actions[old] = Action::Rewrite;
                        m_rewrites[old] = value;
                    }
                    continue;
                }
                inOrder = false;
            }
            m_added[stored].push_back(value);
        }
        return false;
    }

    // The key's path below the base key; m_path holds its ancestors, the root first.
    std::string EscapedPath(const RegistryKey& key) const {
        std::string path;
        if (m_path.empty())
            return path; // the base key itself
        for (std::size_t i = 1; i < m_path.size(); ++i) {
            AppendEscapedName(path, m_path[i]->Name(), "[]");
            path += "\\\\";
        }
        AppendEscapedName(path, key.Name(), "[]");
        return path;
    }

    // The path of a stored key that is in the tree, from the tree's names.
    std::string TreePath(std::uint32_t stored) const {
        std::vector<std::uint32_t> chain;
        for (std::uint32_t k = stored; k != 0; k = m_file.m_keys[k].parent)
            chain.push_back(k);
        std::string path;
        for (auto k = chain.rbegin(); k != chain.rend(); ++k) {
            if (!path.empty())
                path += "\\\\";
            AppendEscapedName(path, m_plans[*k].tree->Name(), "[]");
        }
        return path;
    }

    // Reading gives a key the name its first key line in the file writes. A key line written
    // with the tree's names names its keys rightly; a block written with other names (a later
    // block of a key, in other case) must be rewritten when, the first block gone, it comes first
    // for a key.
    void Named(std::uint32_t key) {
        for (; !m_named[key]; key = m_file.m_keys[key].parent)
            m_named[key] = 1;
    }

    bool MisnamesAKey(const Block& block) const {
        std::size_t unnamed = 0;
        for (std::uint32_t k = block.key; !m_named[k]; k = m_file.m_keys[k].parent)
            ++unnamed;
        if (unnamed == 0)
            return false;
        std::uint32_t n = block.firstLine;
        while (m_file.m_lines[n].Kind() != LineKind::Key)
            ++n;
        const std::string line(m_file.Slice(m_file.m_lines[n].begin, block.pathEnd));
        std::string path;
        ReadEscaped(line, line.find('[') + 1, ']', path);
        // The last names of the path are those of the unnamed keys, the deepest last.
        std::vector<std::string_view> names;
        for (std::size_t i = 0; i < path.size();) {
            const std::size_t cut = std::min(path.find('\\', i), path.size());
            if (cut > i)
                names.push_back(std::string_view(path).substr(i, cut - i));
            i = cut + 1;
        }
        std::uint32_t k = block.key;
        for (std::size_t i = 0; i < unnamed; ++i, k = m_file.m_keys[k].parent) {
            if (names[names.size() - 1 - i] != m_plans[k].tree->Name())
                return true;
        }
        return false;
    }

    // ---- the output: runs of the text and lines written anew, passed on in pieces ----

    void EnsureLineEnd() {
        if (m_written == 0)
            return;
        const char last = m_lastFromText ? m_file.Slice(m_lastAt, m_lastAt + 1)[0] : m_last;
        if (last != '\n')
            Emit(m_file.m_lineEnd);
    }

    // The text from begin to end, as it stands.
    void Copy(std::size_t begin, std::size_t end) {
        if (begin == end)
            return;
        if (begin == m_sameTo)
            m_sameTo = end;
        else
            m_same = false;
        m_written += end - begin;
        m_lastFromText = true;
        m_lastAt = end - 1;
        if (m_sink == nullptr)
            return;
        if (m_copyEnd == begin && m_copyEnd != m_copyBegin) {
            m_copyEnd = end; // runs that meet go on as one
            return;
        }
        FlushCopy();
        FlushPending();
        m_copyBegin = begin;
        m_copyEnd = end;
    }

    // Text written anew.
    void Emit(std::string_view text) {
        if (text.empty())
            return;
        m_same = false;
        m_written += text.size();
        m_lastFromText = false;
        m_last = text.back();
        if (m_sink == nullptr)
            return;
        FlushCopy();
        m_pending += text;
        if (m_pending.size() >= Piece)
            FlushPending();
    }
    void Emit(char c) { Emit(std::string_view(&c, 1)); }

    void FlushCopy() {
        for (std::size_t at = m_copyBegin; at < m_copyEnd && m_ok;) {
            const std::size_t end = std::min(m_copyEnd, at + Piece);
            m_ok = (*m_sink)(m_file.Slice(at, end)) && !m_file.m_readFailed;
            at = end;
        }
        m_copyBegin = m_copyEnd = 0;
    }

    void FlushPending() {
        if (!m_pending.empty() && m_ok)
            m_ok = (*m_sink)(m_pending);
        m_pending.clear();
    }

    void EmitValueLine(const RegistryKey::Value& value) {
        m_line.clear();
        AppendValueLine(m_line, value, m_file.m_lineEnd);
        Emit(m_line);
    }

    void WriteAdded(std::uint32_t key) {
        const auto it = m_added.find(key);
        if (it == m_added.end())
            return;
        EnsureLineEnd();
        for (const RegistryKey::Value* value : it->second)
            EmitValueLine(*value);
    }

    // Wine's form: a blank line, then the block.
    void WriteNewBlock(const NewBlock& block) {
        Named(block.stored);
        EnsureLineEnd();
        Emit(m_file.m_lineEnd);
        Emit('[');
        Emit(block.path);
        Emit("] ");
        Emit(m_now);
        Emit(m_file.m_lineEnd);
        Emit(m_fileTime);
        Emit(m_file.m_lineEnd);
        for (std::size_t i = 0; const RegistryKey::Value* value = block.key->ValueAt(i); ++i)
            EmitValueLine(*value);
        m_afterNewBlock = true;
    }

    void WriteBlock(std::uint32_t index) {
        const Block& block = m_file.m_blocks[index];
        if (m_afterNewBlock && m_file.m_lines[block.firstLine].Kind() == LineKind::Key) {
            EnsureLineEnd(); // a block without a blank line before it, after a new one
            Emit(m_file.m_lineEnd);
        }
        m_afterNewBlock = false;
        const Plan& plan = m_plans[block.key];
        const bool renamed = plan.pathChanged || (!block.exact && MisnamesAKey(block));
        Named(block.key);
        if (!plan.changed && !renamed) {
            Copy(m_file.m_lines[block.firstLine].begin, m_file.LineEnd(block.endLine - 1));
            return;
        }
        // New values go after the last value of the key's last block.
        const bool last = m_file.m_keys[block.key].lastBlock == index;
        for (std::uint32_t n = block.firstLine; n < block.endLine; ++n) {
            if (last && n == block.contentEnd)
                WriteAdded(block.key);
            const Line& line = m_file.m_lines[n];
            const std::size_t end = m_file.LineEnd(n);
            switch (line.Kind()) {
            case LineKind::Key:
                WriteKeyLine(block, line, end, plan.changed, renamed);
                break;
            case LineKind::Time:
                if (plan.changed) {
                    EnsureLineEnd();
                    Emit(m_fileTime);
                    Emit(m_file.m_lineEnd);
                } else {
                    Copy(line.begin, end);
                }
                break;
            case LineKind::Value: {
                const Action action = m_actions[line.Value()];
                if (action == Action::Keep) {
                    Copy(line.begin, end);
                } else if (action == Action::Rewrite &&
                           m_file.m_values[line.Value()].firstLine == n) {
                    EnsureLineEnd();
                    EmitValueLine(*m_rewrites.at(line.Value()));
                }
                break;
            }
            case LineKind::Option:
            case LineKind::Other:
                Copy(line.begin, end);
                break;
            }
        }
        if (last && block.contentEnd == block.endLine)
            WriteAdded(block.key);
    }

    // A changed key gets the new time; a renamed one its path from the tree, its time kept.
    void WriteKeyLine(const Block& block, const Line& line, std::size_t end, bool changed,
                      bool renamed) {
        EnsureLineEnd();
        if (renamed) {
            Emit('[');
            Emit(TreePath(block.key));
            Emit(']');
        } else {
            Copy(line.begin, block.pathEnd);
        }
        if (changed) {
            Emit(' ');
            Emit(m_now);
            Emit(m_file.m_lineEnd);
        } else {
            Copy(block.pathEnd, end);
        }
    }

    const WineRegFile& m_file;
    Reader m_decoder;                                                        // of stored data
    std::vector<Plan> m_plans;                                               // per stored key
    std::vector<Action> m_actions;                                           // per stored value
    std::unordered_map<std::uint32_t, const RegistryKey::Value*> m_rewrites; // by stored value
    std::unordered_map<std::uint32_t, std::vector<const RegistryKey::Value*>> m_added; // by key
    std::vector<std::uint8_t> m_named; // per stored key: a line written so far names it
    std::vector<NewBlock> m_newBlocks;
    std::vector<const RegistryKey*> m_path;
    std::vector<const RegistryKey*> m_children;
    std::size_t m_nextRank = 0;
    std::string m_now;
    std::string m_fileTime;
    bool m_afterNewBlock = false;
    std::optional<bool> m_unchanged;
    // The output.
    const Output* m_sink = nullptr; // null: a dry run, which passes nothing on
    std::string m_pending;          // text written anew, not passed on yet
    std::size_t m_copyBegin = 0;    // a run of the text to pass on
    std::size_t m_copyEnd = 0;
    std::size_t m_written = 0;
    bool m_lastFromText = false; // the last byte written: the text's at m_lastAt, or m_last
    std::size_t m_lastAt = 0;
    char m_last = '\n';
    std::size_t m_sameTo = 0; // the text up to here written back as it was, and nothing else
    bool m_same = true;
    bool m_ok = true;
    std::string m_line; // scratch for a value line
};

// ---- the file ----

namespace {

// Reading on from the window takes a big piece; a jump (a key's later block, a value looked at out
// of the file's order) a small one, so neither reads the text more than a few times.
constexpr std::size_t BigPiece = std::size_t{1} << 20;
constexpr std::size_t SmallPiece = std::size_t{1} << 12;

} // namespace

WineRegFile::WineRegFile() : m_text(std::string(Signature) + "\n"), m_size(m_text.size()),
                             m_headerEnd(m_text.size()) {
    m_keys.emplace_back();
}

WineRegFile::~WineRegFile() = default;
WineRegFile::WineRegFile(WineRegFile&&) noexcept = default;
WineRegFile& WineRegFile::operator=(WineRegFile&&) noexcept = default;

std::string_view WineRegFile::Slice(std::size_t begin, std::size_t end) const {
    if (m_source == nullptr)
        return std::string_view(m_text).substr(begin, end - begin);
    const std::size_t windowEnd = m_windowBegin + m_window.size();
    if (begin >= m_windowBegin && end <= windowEnd)
        return std::string_view(m_window).substr(begin - m_windowBegin, end - begin);
    const bool onward = begin >= m_windowBegin && begin <= windowEnd + BigPiece;
    const std::size_t length =
        std::min(m_size - begin, std::max(end - begin, onward ? BigPiece : SmallPiece));
    m_window.resize(length);
    m_windowBegin = begin;
    if (!m_source->ReadAt(begin, m_window.data(), length)) {
        m_readFailed = true;
        std::fill(m_window.begin(), m_window.end(), '\0');
    }
    return std::string_view(m_window).substr(0, end - begin);
}

std::uint32_t WineRegFile::FindChild(std::uint32_t parent, std::string_view name) const {
    if (m_childSlots.empty())
        return None;
    const std::size_t slot = Probe(m_childSlots, NameHash(parent, name), [&](std::uint32_t k) {
        return m_keys[k].parent == parent && EqualsNoCaseAscii(m_keys[k].name.View(), name);
    });
    return m_childSlots[slot] == 0 ? None : m_childSlots[slot] - 1;
}

bool WineRegFile::Parse(std::string_view text, std::string& error) {
    if (text.size() > MaxText) { // checked before it is copied
        *this = WineRegFile();
        error = "line 1: the file is too large for a registry file";
        return false;
    }
    return Parse(std::string(text), error);
}

bool WineRegFile::Parse(std::string&& text, std::string& error) {
    *this = WineRegFile();
    if (text.size() > MaxText) {
        error = "line 1: the file is too large for a registry file";
        return false;
    }
    m_text = std::move(text);
    m_size = m_text.size();
    return Parse(error);
}

bool WineRegFile::Parse(WineRegSource& source, std::string& error) {
    *this = WineRegFile();
    if (source.Size() > MaxText) {
        error = "line 1: the file is too large for a registry file";
        return false;
    }
    m_text.clear();
    m_text.shrink_to_fit();
    m_source = &source;
    m_size = source.Size();
    return Parse(error);
}

bool WineRegFile::Parse(std::string& error) {
    m_headerEnd = 0;
    if (Reader(*this).Run(error))
        return true;
    *this = WineRegFile();
    return false;
}

std::string WineRegFile::RelativeTo() const {
    return m_relativeTo;
}

void WineRegFile::FillValues(RegistryKey& key, std::uint32_t stored, Reader& decoder) const {
    for (std::uint32_t v = m_keys[stored].firstValue; v != None; v = m_values[v].next) {
        const std::string_view data = decoder.Data(m_values[v]);
        key.SetValue(m_values[v].name.View(), m_values[v].type,
                     RegData(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    }
}

bool WineRegFile::Fill(RegistryKey& root) const {
    std::vector<RegistryKey*> made(m_keys.size(), nullptr);
    made[0] = &root;
    for (std::size_t k = 1; k < m_keys.size(); ++k) {
        made[k] = &made[m_keys[k].parent]->AddChild(
            std::make_unique<RegistryKey>(m_keys[k].name.View()));
    }
    Reader decoder(*this);
    for (std::uint32_t k = 0; k < m_keys.size() && !m_readFailed; ++k) {
        made[k]->ReserveValues(m_keys[k].valueCount);
        FillValues(*made[k], k, decoder);
    }
    return !m_readFailed;
}

bool WineRegFile::FillKeys(RegistryKey& root, const std::vector<std::string_view>& paths) const {
    Reader decoder(*this);
    for (std::string_view path : paths) {
        if (m_readFailed)
            break;
        RegistryKey* key = &root;
        std::uint32_t stored = 0;
        while (!path.empty() && stored != None) {
            const std::size_t cut = std::min(path.find('\\'), path.size());
            const std::string_view name = path.substr(0, cut);
            path.remove_prefix(std::min(cut + 1, path.size()));
            if (name.empty())
                continue;
            stored = FindChild(stored, name);
            if (stored == None)
                break;
            RegistryKey* child = key->Child(name);
            key = child != nullptr
                      ? child
                      : &key->AddChild(std::make_unique<RegistryKey>(m_keys[stored].name.View()));
        }
        if (stored != None && key->ValueCount() == 0)
            FillValues(*key, stored, decoder);
    }
    return !m_readFailed;
}

// ---- saving ----

WineRegFile::Save::Save(std::unique_ptr<Writer> writer) : m_writer(std::move(writer)) {}
WineRegFile::Save::Save(Save&&) noexcept = default;
WineRegFile::Save::~Save() = default;

bool WineRegFile::Save::Unchanged() const {
    return m_writer->Unchanged();
}

bool WineRegFile::Save::WriteTo(const Output& out) {
    return m_writer->WriteAll(&out);
}

WineRegFile::Save WineRegFile::Prepare(const RegistryKey& tree, std::int64_t nowUnixSeconds) const {
    auto writer = std::make_unique<Writer>(*this, nowUnixSeconds);
    writer->Compare(tree);
    return Save(std::move(writer));
}

std::string WineRegFile::Write(const RegistryKey& tree, std::int64_t nowUnixSeconds) const {
    Writer writer(*this, nowUnixSeconds);
    writer.Compare(tree);
    std::string out;
    out.reserve(m_size + 256);
    const Output append = [&out](std::string_view piece) {
        out += piece;
        return true;
    };
    writer.WriteAll(&append);
    return out;
}

} // namespace nimbrel
