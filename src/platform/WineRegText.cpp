#include "platform/WineRegText.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsStringType(std::uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

std::string HexNumber(std::uint32_t n, int minDigits) {
    char digits[8];
    int count = 0;
    do {
        digits[count++] = HexDigits[n & 0xF];
        n >>= 4;
    } while (n != 0);
    std::string out(static_cast<std::size_t>(std::max(minDigits - count, 0)), '0');
    while (count > 0)
        out += digits[--count];
    return out;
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

void AppendUtf8(std::string& out, std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u - 0xD800) << 10) |
                                       static_cast<char32_t>(units[i + 1] - 0xDC00)));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, Replacement);
        } else {
            AppendUtf8(out, u);
        }
    }
}

std::string ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    AppendUtf8(out, units);
    return out;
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

// Hex-form data of a string type: little-endian UTF-16, an odd last byte kept as it is.
std::vector<std::uint8_t> StringBytesToTree(const std::vector<std::uint8_t>& bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    std::string text = ToUtf8(units);
    if (bytes.size() % 2 != 0)
        text += static_cast<char>(bytes.back());
    return {text.begin(), text.end()};
}

// ---- escapes ----

// Reads escaped text from s at pos up to the first unescaped end character, as Wine does; the
// position after that character, or npos when there is none.
std::size_t ReadEscaped(std::string_view s, std::size_t pos, char end, std::u16string& out) {
    while (pos < s.size()) {
        const char c = s[pos];
        if (c == end)
            return pos + 1;
        if (c != '\\') {
            out += static_cast<char16_t>(static_cast<unsigned char>(c)); // bytes as Latin-1
            ++pos;
            continue;
        }
        if (++pos >= s.size())
            return npos;
        const char e = s[pos++];
        switch (e) {
        case 'a': out += u'\a'; break;
        case 'b': out += u'\b'; break;
        case 'e': out += char16_t{0x1B}; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'v': out += u'\v'; break;
        case 'x': {
            if (pos >= s.size() || HexValue(s[pos]) < 0) {
                out += u'x';
                break;
            }
            unsigned unit = 0;
            for (int digits = 0; digits < 4 && pos < s.size() && HexValue(s[pos]) >= 0; ++digits)
                unit = unit * 16 + static_cast<unsigned>(HexValue(s[pos++]));
            out += static_cast<char16_t>(unit);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                unsigned unit = static_cast<unsigned>(e - '0');
                for (int digits = 1; digits < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7';
                     ++digits)
                    unit = unit * 8 + static_cast<unsigned>(s[pos++] - '0');
                out += static_cast<char16_t>(unit);
            } else {
                out += static_cast<char16_t>(static_cast<unsigned char>(e)); // "\c" is c
            }
        }
    }
    return npos;
}

// Wine's escaping of UTF-16 text, special the character that closes it ('"', or ']' with '['
// for key names); how many characters it wrote, which Wine counts for wrapping hex lines.
std::size_t AppendEscaped(std::string& out, std::u16string_view units, std::string_view special) {
    static constexpr char ControlEscapes[] = ".......abtnvfr.............e....";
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
            if (ControlEscapes[u] != '.') {
                out += ControlEscapes[u];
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
    std::size_t count = 0;
    if (value.name.empty()) {
        out += "@=";
        count = 2;
    } else {
        out += '"';
        count = 1 + AppendEscapedName(out, value.name, "\"") + 2;
        out += "\"=";
    }
    std::vector<std::uint8_t> converted;
    const std::vector<std::uint8_t>* bytes = &value.data;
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
        bytes = &converted;
    } else if (value.type == REG_DWORD && value.data.size() == 4) {
        const auto& d = value.data;
        out += "dword:";
        out += HexNumber(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24),
                         8);
        out += lineEnd;
        return;
    }
    const std::string tag = value.type == REG_BINARY ? "hex:" : "hex(" + HexNumber(value.type, 1) + "):";
    out += tag;
    count += tag.size();
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        out += HexDigits[(*bytes)[i] >> 4];
        out += HexDigits[(*bytes)[i] & 0xF];
        count += 2;
        if (i + 1 < bytes->size()) {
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

// Wine orders subkeys by their UTF-16 units with letters folded to lower case.
std::u16string OrderKey(std::string_view name) {
    std::u16string units = ToUtf16(name);
    for (char16_t& u : units) {
        if (u >= 'A' && u <= 'Z')
            u = static_cast<char16_t>(u - 'A' + 'a');
    }
    return units;
}

} // namespace

// ---- reading ----

class WineRegFile::Reader {
public:
    explicit Reader(WineRegFile& file) : m_file(file), m_text(file.m_text) {}

    bool Run(std::string& error) {
        if (!ReadAll()) {
            error = "line " + std::to_string(std::max<std::size_t>(m_number, 1)) + ": " + m_problem;
            return false;
        }
        return true;
    }

private:
    bool Fail(std::string problem) {
        m_problem = std::move(problem);
        return false;
    }

    // The next physical line: m_begin, m_end (past its line end) and m_line (without it).
    bool NextLine() {
        if (m_next >= m_text.size())
            return false;
        m_begin = m_next;
        std::size_t end = m_text.find('\n', m_begin);
        m_end = end == std::string_view::npos ? m_text.size() : end + 1;
        if (end == std::string_view::npos)
            end = m_text.size();
        if (end > m_begin && m_text[end - 1] == '\r')
            --end;
        m_line = m_text.substr(m_begin, end - m_begin);
        m_next = m_end;
        ++m_number;
        return true;
    }

    bool ReadAll() {
        if (!NextLine() || m_line != Signature)
            return Fail("not a Wine registry file (the first line is not \"" +
                        std::string(Signature) + "\")");
        m_file.m_lineEnd = m_end >= 2 && m_text.substr(m_end - 2, 2) == "\r\n" ? "\r\n" : "\n";
        m_file.m_headerEnd = m_end;
        while (NextLine()) {
            const std::size_t start = SkipSpace(m_line, 0);
            const char c = start < m_line.size() ? m_line[start] : '\0';
            const bool blank = start == m_line.size();
            if (c == '[') {
                if (!ReadKeyLine(start + 1))
                    return false;
            } else if (m_block == npos) {
                if (blank || c == ';' || c == '#') {
                    if (c == ';' && m_file.m_relativeTo.empty())
                        ReadRelativeTo();
                    m_file.m_headerEnd = m_end;
                } else if (c == '@' || c == '"') {
                    return Fail("a value before any key");
                } else {
                    return Fail("unrecognised line");
                }
            } else if (c == '@' || c == '"') {
                if (!ReadValueLine(start))
                    return false;
            } else if (c == '#') {
                AddLine(m_line.substr(start, 6) == "#time=" ? LineKind::Time : LineKind::Option);
            } else if (blank || c == ';') {
                AddLine(LineKind::Other);
            } else {
                return Fail("unrecognised line");
            }
        }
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

    void AddLine(LineKind kind, std::size_t value = 0) {
        m_file.m_lines.push_back(Line{m_lineStart, m_end, kind, value});
        if (kind != LineKind::Other)
            m_file.m_blocks[m_block].contentEnd = m_file.m_lines.size();
    }

    void CloseBlock() {
        if (m_block != npos)
            m_file.m_blocks[m_block].endLine = m_file.m_lines.size();
    }

    bool ReadKeyLine(std::size_t pos) {
        std::u16string path;
        const std::size_t end = ReadEscaped(m_line, pos, ']', path);
        if (end == npos)
            return Fail("key line without closing ]");

        std::size_t key = 0;
        std::size_t depth = 0;
        for (std::size_t i = 0; i < path.size();) {
            const std::size_t cut = std::min(path.find(u'\\', i), path.size());
            if (cut > i) {
                if (++depth > RegistryKey::MaxDepth)
                    return Fail("key nested too deeply");
                key = Child(key, ToUtf8(std::u16string_view(path).substr(i, cut - i)));
            }
            i = cut + 1;
        }

        CloseBlock();
        m_block = m_file.m_blocks.size();
        const std::size_t firstLine = m_file.m_lines.size();
        m_file.m_blocks.push_back(Block{key, firstLine, firstLine, firstLine, m_begin + end});
        m_file.m_keys[key].blocks.push_back(m_block);
        m_lineStart = m_begin;
        AddLine(LineKind::Key);
        return true;
    }

    std::size_t Child(std::size_t parent, std::string name) {
        const auto [it, added] = m_file.m_childIndex.emplace(
            ChildSlot(parent, RegistryKey::Fold(name)), m_file.m_keys.size());
        if (added) {
            StoredKey key;
            key.name = std::move(name);
            key.parent = parent;
            m_file.m_keys.push_back(std::move(key));
            m_file.m_keys[parent].children.push_back(it->second);
        }
        return it->second;
    }

    bool ReadValueLine(std::size_t pos) {
        m_lineStart = m_begin;
        std::u16string name;
        if (m_line[pos] == '@') {
            ++pos;
        } else if ((pos = ReadEscaped(m_line, pos + 1, '"', name)) == npos) {
            return Fail("value name without closing quote");
        }
        pos = SkipSpace(m_line, pos);
        if (pos >= m_line.size() || m_line[pos] != '=')
            return Fail("value name not followed by =");
        pos = SkipSpace(m_line, pos + 1);

        const std::string_view rest = m_line.substr(pos);
        std::uint32_t type = REG_SZ;
        std::vector<std::uint8_t> data;
        if (const std::size_t skip = StringTag(rest, type); skip != 0) {
            if (!ReadString(pos + skip, data))
                return false;
        } else if (rest.substr(0, 6) == "dword:") {
            type = REG_DWORD;
            if (!ReadDword(pos + 6, data))
                return false;
        } else if (rest.substr(0, 4) == "hex:" || rest.substr(0, 4) == "hex(") {
            type = REG_BINARY;
            std::size_t at = pos + 4;
            if (rest[3] == '(' && !ReadHexType(at, type))
                return false;
            if (!ReadHexBytes(at, data))
                return false;
            if (IsStringType(type))
                data = StringBytesToTree(data);
        } else {
            return Fail("unknown value data form");
        }
        StoreValue(ToUtf8(name), type, std::move(data));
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

    bool ReadString(std::size_t pos, std::vector<std::uint8_t>& data) {
        std::u16string units;
        pos = ReadEscaped(m_line, pos, '"', units);
        if (pos == npos)
            return Fail("string without closing quote");
        if (SkipSpace(m_line, pos) != m_line.size())
            return Fail("text after a string's closing quote");
        units += u'\0'; // the file does not show the terminating NUL
        const std::string text = ToUtf8(units);
        data.assign(text.begin(), text.end());
        return true;
    }

    bool ReadDword(std::size_t pos, std::vector<std::uint8_t>& data) {
        std::uint32_t n = 0;
        std::size_t digits = 0;
        for (; pos < m_line.size() && HexValue(m_line[pos]) >= 0; ++pos, ++digits)
            n = (n << 4) | static_cast<std::uint32_t>(HexValue(m_line[pos]));
        if (digits == 0 || digits > 8 || SkipSpace(m_line, pos) != m_line.size())
            return Fail("dword: needs up to 8 hex digits");
        data = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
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
    // goes on with the next, whose blanks are skipped.
    bool ReadHexBytes(std::size_t pos, std::vector<std::uint8_t>& data) {
        for (;;) {
            pos = SkipSpace(m_line, pos);
            while (pos < m_line.size() && HexValue(m_line[pos]) >= 0) {
                unsigned byte = 0;
                for (; pos < m_line.size() && HexValue(m_line[pos]) >= 0; ++pos) {
                    byte = byte * 16 + static_cast<unsigned>(HexValue(m_line[pos]));
                    if (byte > 0xFF)
                        return Fail("bad hex byte");
                }
                data.push_back(static_cast<std::uint8_t>(byte));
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

    void StoreValue(std::string name, std::uint32_t type, std::vector<std::uint8_t> data) {
        const std::size_t key = m_file.m_blocks[m_block].key;
        std::vector<StoredValue>& values = m_file.m_keys[key].values;
        const auto [it, added] =
            m_valueIndex.emplace(ChildSlot(key, RegistryKey::Fold(name)), values.size());
        if (added) {
            values.push_back(StoredValue{std::move(name), type, std::move(data),
                                         m_file.m_lines.size()});
        } else {
            values[it->second].type = type; // a later line replaces, in the place of the first
            values[it->second].data = std::move(data);
        }
        AddLine(LineKind::Value, it->second);
    }

    WineRegFile& m_file;
    std::string_view m_text;
    std::size_t m_next = 0;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_lineStart = 0; // where the line being read began (before continuations)
    std::string_view m_line;
    std::size_t m_number = 0;
    std::size_t m_block = npos;
    std::unordered_map<std::string, std::size_t> m_valueIndex; // by key and folded value name
    std::string m_problem;
};

// ---- writing ----

class WineRegFile::Writer {
public:
    Writer(const WineRegFile& file, std::int64_t now)
        : m_file(file), m_plans(file.m_keys.size()), m_now(std::to_string(now)) {
        const std::uint64_t ticks =
            (static_cast<std::uint64_t>(now) + SecondsFrom1601To1970) * FileTimeTicksPerSecond;
        // Wine prints it as "%x%08x" of its two halves.
        m_fileTime = "#time=" + HexNumber(static_cast<std::uint32_t>(ticks >> 32), 1) +
                     HexNumber(static_cast<std::uint32_t>(ticks), 8);
    }

    std::string Run(const RegistryKey& tree) {
        Visit(tree, 0, false);
        m_out.reserve(m_file.m_text.size() + 256);
        m_out.append(m_file.m_text, 0, m_file.m_headerEnd);

        // Each new block goes before the first kept block (in file order) that comes after it in
        // Wine's order; with the running maximum of the kept blocks' ranks that is a search.
        std::vector<std::size_t> kept;
        std::vector<std::size_t> highest;
        for (std::size_t b = 0; b < m_file.m_blocks.size(); ++b) {
            const Plan& plan = m_plans[m_file.m_blocks[b].key];
            if (!plan.tree)
                continue;
            kept.push_back(b);
            highest.push_back(highest.empty() ? plan.rank : std::max(highest.back(), plan.rank));
        }
        std::sort(m_newBlocks.begin(), m_newBlocks.end(),
                  [](const NewBlock& a, const NewBlock& b) { return a.rank < b.rank; });
        std::size_t next = 0;
        for (std::size_t i = 0; i <= kept.size(); ++i) {
            while (next < m_newBlocks.size() &&
                   (i == kept.size() || highest[i] > m_newBlocks[next].rank))
                WriteNewBlock(m_newBlocks[next++]);
            if (i < kept.size())
                WriteBlock(kept[i]);
        }
        return std::move(m_out);
    }

private:
    enum class Action : std::uint8_t { Keep, Rewrite, Drop };
    struct Plan {
        const RegistryKey* tree = nullptr; // null: the key is gone
        bool changed = false;
        bool pathChanged = false; // a name on its path changed case: its key lines are rewritten
        std::size_t rank = 0;     // its place in Wine's order
        std::string path;         // escaped, when pathChanged
        std::vector<Action> actions; // per stored value; empty when all are kept
        std::vector<const RegistryKey::Value*> rewrites;
        std::vector<const RegistryKey::Value*> added; // after the last value
    };
    struct NewBlock {
        const RegistryKey* key;
        std::size_t rank;
        std::string path;
    };

    // Depth is bounded by RegistryKey::MaxDepth, so recursion is safe.
    void Visit(const RegistryKey& key, std::size_t stored, bool pathChanged) {
        const std::size_t rank = m_nextRank++;
        std::vector<std::pair<std::u16string, const RegistryKey*>> children;
        children.reserve(key.ChildCount());
        for (std::size_t i = 0; const RegistryKey* child = key.ChildAt(i); ++i)
            children.emplace_back(OrderKey(child->Name()), child);
        std::sort(children.begin(), children.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });

        std::vector<std::size_t> storedChildren(children.size(), npos);
        bool changed = stored == npos;
        if (stored != npos) {
            const StoredKey& was = m_file.m_keys[stored];
            changed = children.size() != was.children.size();
            for (std::size_t i = 0; i < children.size(); ++i) {
                storedChildren[i] = m_file.FindChild(stored, children[i].second->Name());
                if (storedChildren[i] == npos)
                    changed = true;
            }
            Plan& plan = m_plans[stored];
            plan.tree = &key;
            plan.rank = rank;
            plan.pathChanged = pathChanged;
            if (!PlanValues(key, was, plan))
                changed = true;
            if (pathChanged)
                plan.path = EscapedPath(key);
        }
        m_path.push_back(&key);
        for (std::size_t i = 0; i < children.size(); ++i) {
            const std::size_t s = storedChildren[i];
            const bool renamed = s != npos && m_file.m_keys[s].name != children[i].second->Name();
            changed = changed || renamed;
            Visit(*children[i].second, s, pathChanged || renamed);
        }
        m_path.pop_back();
        if (stored != npos)
            m_plans[stored].changed = changed;

        // Wine writes a block for a key with values or without subkeys; one that had none gets
        // one only when it changed, so an untouched file keeps its implicit keys implicit.
        const bool needsBlock = key.ValueCount() > 0 || !key.HasChildren();
        if (needsBlock && changed && (stored == npos || m_file.m_keys[stored].blocks.empty()))
            m_newBlocks.push_back(NewBlock{&key, rank, EscapedPath(key)});
    }

    // Whether the values are all as read; otherwise which lines go, stay or are rewritten. Values
    // stay in place as long as the tree's order follows the file's.
    static bool PlanValues(const RegistryKey& key, const StoredKey& was, Plan& plan) {
        const std::size_t count = key.ValueCount();
        bool same = count == was.values.size();
        for (std::size_t i = 0; same && i < count; ++i) {
            const RegistryKey::Value& v = *key.ValueAt(i);
            same = v.name == was.values[i].name && v.type == was.values[i].type &&
                   v.data == was.values[i].data;
        }
        if (same)
            return true;

        std::unordered_map<std::string, std::size_t> byName;
        for (std::size_t i = 0; i < was.values.size(); ++i)
            byName.emplace(RegistryKey::Fold(was.values[i].name), i);
        plan.actions.assign(was.values.size(), Action::Drop);
        plan.rewrites.assign(was.values.size(), nullptr);
        std::size_t next = 0;
        bool inOrder = true;
        for (std::size_t i = 0; i < count; ++i) {
            const RegistryKey::Value* v = key.ValueAt(i);
            if (inOrder) {
                const auto it = byName.find(RegistryKey::Fold(v->name));
                if (it != byName.end() && it->second >= next) {
                    const StoredValue& old = was.values[it->second];
                    next = it->second + 1;
                    const bool kept =
                        v->name == old.name && v->type == old.type && v->data == old.data;
                    plan.actions[it->second] = kept ? Action::Keep : Action::Rewrite;
                    plan.rewrites[it->second] = v;
                    continue;
                }
                inOrder = false;
            }
            plan.added.push_back(v);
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

    void EnsureLineEnd() {
        if (!m_out.empty() && m_out.back() != '\n')
            m_out += m_file.m_lineEnd;
    }

    void EnsureBlankLine() {
        EnsureLineEnd();
        std::size_t end = m_out.size() - 1; // at the final "\n"
        if (end > 0 && m_out[end - 1] == '\r')
            --end;
        if (end == 0 || m_out[end - 1] != '\n')
            m_out += m_file.m_lineEnd;
    }

    void Copy(std::size_t begin, std::size_t end) { m_out.append(m_file.m_text, begin, end - begin); }

    void WriteValues(const std::vector<const RegistryKey::Value*>& values) {
        if (values.empty())
            return;
        EnsureLineEnd();
        for (const RegistryKey::Value* value : values)
            AppendValueLine(m_out, *value, m_file.m_lineEnd);
    }

    void WriteNewBlock(const NewBlock& block) {
        EnsureBlankLine();
        m_out += '[';
        m_out += block.path;
        m_out += "] ";
        m_out += m_now;
        m_out += m_file.m_lineEnd;
        m_out += m_fileTime;
        m_out += m_file.m_lineEnd;
        for (std::size_t i = 0; const RegistryKey::Value* value = block.key->ValueAt(i); ++i)
            AppendValueLine(m_out, *value, m_file.m_lineEnd);
        m_blankBeforeNext = true;
    }

    void WriteBlock(std::size_t index) {
        if (m_blankBeforeNext) {
            EnsureBlankLine();
            m_blankBeforeNext = false;
        }
        const Block& block = m_file.m_blocks[index];
        const Plan& plan = m_plans[block.key];
        const std::vector<Line>& lines = m_file.m_lines;
        if (!plan.changed && !plan.pathChanged) {
            Copy(lines[block.firstLine].begin, lines[block.endLine - 1].end);
            return;
        }
        const StoredKey& key = m_file.m_keys[block.key];
        const bool last = key.blocks.back() == index; // new values go at the end of the last
        for (std::size_t n = block.firstLine; n < block.endLine; ++n) {
            if (last && n == block.contentEnd)
                WriteValues(plan.added);
            const Line& line = lines[n];
            switch (line.kind) {
            case LineKind::Key:
                WriteKeyLine(block, line, plan);
                break;
            case LineKind::Time:
                if (plan.changed) {
                    EnsureLineEnd();
                    m_out += m_fileTime;
                    m_out += m_file.m_lineEnd;
                } else {
                    Copy(line.begin, line.end);
                }
                break;
            case LineKind::Value: {
                const Action action = plan.actions.empty() ? Action::Keep : plan.actions[line.value];
                if (action == Action::Keep) {
                    Copy(line.begin, line.end);
                } else if (action == Action::Rewrite && key.values[line.value].firstLine == n) {
                    EnsureLineEnd();
                    AppendValueLine(m_out, *plan.rewrites[line.value], m_file.m_lineEnd);
                }
                break;
            }
            case LineKind::Option:
            case LineKind::Other:
                Copy(line.begin, line.end);
                break;
            }
        }
        if (last && block.contentEnd == block.endLine)
            WriteValues(plan.added);
    }

    void WriteKeyLine(const Block& block, const Line& line, const Plan& plan) {
        EnsureLineEnd();
        if (plan.pathChanged) {
            m_out += '[';
            m_out += plan.path;
            m_out += ']';
        } else {
            Copy(line.begin, block.pathEnd);
        }
        if (plan.changed) {
            m_out += ' ';
            m_out += m_now;
            m_out += m_file.m_lineEnd;
        } else {
            Copy(block.pathEnd, line.end);
        }
    }

    const WineRegFile& m_file;
    std::vector<Plan> m_plans; // per stored key
    std::vector<NewBlock> m_newBlocks;
    std::vector<const RegistryKey*> m_path;
    std::size_t m_nextRank = 0;
    std::string m_now;
    std::string m_fileTime;
    std::string m_out;
    bool m_blankBeforeNext = false;
};

// ---- the file ----

WineRegFile::WineRegFile() : m_text(std::string(Signature) + "\n"), m_headerEnd(m_text.size()) {
    m_keys.emplace_back();
}

std::string WineRegFile::ChildSlot(std::size_t parent, std::string_view foldedName) {
    std::string slot(sizeof parent, '\0');
    std::memcpy(slot.data(), &parent, sizeof parent);
    slot += foldedName;
    return slot;
}

std::size_t WineRegFile::FindChild(std::size_t parent, std::string_view name) const {
    const auto it = m_childIndex.find(ChildSlot(parent, RegistryKey::Fold(name)));
    return it == m_childIndex.end() ? npos : it->second;
}

bool WineRegFile::Parse(std::string_view text, std::string& error) {
    *this = WineRegFile();
    m_text.assign(text);
    m_headerEnd = 0;
    if (Reader(*this).Run(error))
        return true;
    *this = WineRegFile();
    return false;
}

std::string WineRegFile::RelativeTo() const {
    return m_relativeTo;
}

void WineRegFile::Fill(RegistryKey& root) const {
    std::vector<RegistryKey*> made(m_keys.size(), nullptr);
    made[0] = &root;
    for (std::size_t k = 1; k < m_keys.size(); ++k)
        made[k] = &made[m_keys[k].parent]->AddChild(std::make_unique<RegistryKey>(m_keys[k].name));
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        for (const StoredValue& value : m_keys[k].values)
            made[k]->SetValue(value.name, value.type, value.data);
    }
}

std::string WineRegFile::Write(const RegistryKey& tree, std::int64_t nowUnixSeconds) const {
    return Writer(*this, nowUnixSeconds).Run(tree);
}

} // namespace nimbrel
