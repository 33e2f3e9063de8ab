/*
 * Turns a registry key tree into REGEDIT4 text and back. Writing recurses through AppendKey, which
 * hands values to AppendValue, where type and content pick the quoted, dword or hex form. Reading
 * pulls lines from one LineReader: ReadHeader has to run before ReadBody, which tells key lines
 * from value lines by their first character. A key line sets m_current, the key that later value
 * lines change, and a hex value may take further lines from the same reader. The first failure
 * leaves its message in m_problem, ends the run and is reported with the number of the line
 * reached.
 */
#include "formats/RegeditText.h"

#include "text/Text.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace nimbrel {
namespace {

constexpr std::string_view Header = "REGEDIT4";
constexpr std::string_view Crlf = "\r\n";
constexpr std::size_t WrapColumn = 76; // where the Windows registry editor wraps hex lines

const char HexDigits[] = "0123456789abcdef";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    return s;
}

bool IsBlankLine(std::string_view line) {
    return TrimRight(line).empty();
}

// ---- writing ----

void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
}

// Data of a single zero byte pass and are written as "", while empty data fail and go out as hex,
// so the two stay distinct when read back. CR and LF are refused because the reader splits lines
// before it looks at quotes.
bool IsTextString(const RegData& data) {
    if (data.empty() || data.back() != 0)
        return false;
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        if (data[i] == 0 || data[i] == '\r' || data[i] == '\n')
            return false;
    }
    return true;
}

void AppendHexBytes(std::string& out, std::size_t column, const RegData& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        // An item takes three columns with its comma, the last one two. At column 73 an item still
        // fits, as 73 + 3 = 76; at column 74 it moves to the next line. The first byte stays on
        // the name's line however long the name is.
        const std::size_t width = i + 1 < data.size() ? 3 : 2;
        if (i > 0 && column + width > WrapColumn) {
            out += "\\\r\n  ";
            // The new line already holds its indent of two spaces.
            column = 2;
        }
        out += HexDigits[data[i] >> 4];
        out += HexDigits[data[i] & 0xF];
        if (i + 1 < data.size())
            out += ',';
        column += width;
    }
}

void AppendValue(std::string& out, const RegistryKey::Value& value) {
    // The name and the type prefix count toward the width of the first hex line, so its start is
    // remembered here.
    const std::size_t lineStart = out.size();
    if (value.name.empty())
        out += '@';
    else
        AppendQuoted(out, value.name);
    out += '=';
    const auto& data = value.data;
    if (value.type == REG_SZ && IsTextString(data)) {
        AppendQuoted(out,
                     std::string_view(reinterpret_cast<const char*>(data.data()), data.size() - 1));
    } else if (value.type == REG_DWORD && data.size() == 4) {
        // Little-endian: the bytes 01 02 00 00 give 0x00000201. The top byte is widened to
        // unsigned before the shift, since a shift by 24 could otherwise reach the sign bit of an
        // int.
        const std::uint32_t n = data[0] | (data[1] << 8) | (data[2] << 16) |
                                (static_cast<std::uint32_t>(data[3]) << 24);
        out += "dword:" + HexNumber(n, 8);
    } else {
        out += value.type == REG_BINARY ? "hex:" : "hex(" + HexNumber(value.type, 1) + "):";
        AppendHexBytes(out, out.size() - lineStart, data);
    }
    out += Crlf;
}

// Depth is bounded by RegistryKey::MaxDepth, so recursion is safe.
void AppendKey(std::string& out, const RegistryKey& key, const std::string& path, bool isRoot) {
    if (!isRoot || key.ValueCount() > 0) {
        out += '[';
        out += path;
        out += ']';
        out += Crlf;
        for (std::size_t i = 0; const RegistryKey::Value* value = key.ValueAt(i); ++i)
            AppendValue(out, *value);
        out += Crlf;
    }
    // ChildAt puts the subkeys in sorted order before handing them out and returns null past the
    // end, which stops the loop.
    for (std::size_t i = 0; const RegistryKey* child = key.ChildAt(i); ++i)
        AppendKey(out, *child, path + '\\' + std::string(child->Name()), false);
}

// ---- reading ----

class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    // Cuts at LF and drops one CR before it, so "a\r\nb" gives "a" and then "b". A last line
    // without a line end is still delivered, and a line end at the very end adds no empty line
    // after it. The view points into the text given to the constructor.
    bool Next(std::string_view& line) {
        if (m_pos >= m_text.size())
            return false;
        std::size_t end = m_text.find('\n', m_pos);
        if (end == std::string_view::npos)
            end = m_text.size();
        line = m_text.substr(m_pos, end - m_pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_pos = end + 1;
        ++m_number;
        return true;
    }
    std::size_t Number() const { return m_number; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_number = 0;
};

class Reader {
public:
    Reader(std::string_view text, const std::string& hiveName, RegistryKey& root)
        : m_lines(text), m_hiveName(hiveName), m_root(root) {}

    // The number is that of the last line taken, so a fault in a wrapped hex value is reported at
    // the last line joined to it.
    bool Run(std::string& error) {
        if (!ReadHeader() || !ReadBody()) {
            // An empty file is wrong on its first line.
            error = "line " + std::to_string(std::max<std::size_t>(m_lines.Number(), 1)) + ": " +
                    m_problem;
            return false;
        }
        return true;
    }

private:
    bool Fail(std::string problem) {
        m_problem = std::move(problem);
        return false;
    }

    bool ReadHeader() {
        std::string_view line;
        while (m_lines.Next(line)) {
            if (IsBlankLine(line))
                continue;
            return TrimRight(line) == Header || Fail("the file does not start with REGEDIT4");
        }
        return Fail("the file does not start with REGEDIT4");
    }

    // Only the first character decides, so a key or value line that is indented counts as
    // unexpected text, and so does an indented comment.
    bool ReadBody() {
        std::string_view line;
        while (m_lines.Next(line)) {
            if (IsBlankLine(line) || line.front() == ';')
                continue;
            if (line.front() == '[') {
                if (!ReadKeyLine(line))
                    return false;
            } else if (line.front() == '"' || line.front() == '@') {
                if (!ReadValueLine(line))
                    return false;
            } else {
                return Fail("unexpected text");
            }
        }
        return true;
    }

    // The line is checked completely before the tree is touched. For "[HIVE\A\B]" the names are
    // HIVE, A and B; the first must be this hive and the others are walked from the root.
    bool ReadKeyLine(std::string_view line) {
        line = TrimRight(line);
        if (line.size() < 2 || line.back() != ']')
            return Fail("key line without closing ]");
        std::string_view inner = line.substr(1, line.size() - 2);
        const bool remove = !inner.empty() && inner.front() == '-';
        if (remove)
            inner.remove_prefix(1);

        std::vector<std::string_view> names;
        for (;;) {
            const std::size_t cut = inner.find('\\');
            names.push_back(inner.substr(0, cut));
            if (names.size() > RegistryKey::MaxDepth + 1) // the hive name comes first
                return Fail("key nested too deeply");
            if (cut == std::string_view::npos)
                break;
            inner.remove_prefix(cut + 1);
        }
        // Just the name from the file is folded here, so hiveName has to come in folded already.
        if (RegistryKey::Fold(names.front()) != m_hiveName)
            return Fail("key outside hive " + m_hiveName);
        for (std::size_t i = 1; i < names.size(); ++i) {
            if (names[i].empty())
                return Fail("empty key name");
            if (!RegistryKey::IsStorableName(names[i]))
                return Fail("control character in key name");
        }

        RegistryKey* key = &m_root;
        if (remove) {
            if (names.size() == 1)
                return Fail("a hive root cannot be removed");
            // Walks to the parent of the key to remove. A missing step makes key null, and then
            // there is nothing to remove, which counts as success.
            for (std::size_t i = 1; key && i + 1 < names.size(); ++i)
                key = key->Child(names[i]);
            if (key)
                key->TakeChild(names.back());
            // The key filled so far may have been inside the removed subtree, so the pointer is
            // dropped. A value line is then refused until another key line sets it again.
            m_current = nullptr;
            return true;
        }
        for (std::size_t i = 1; i < names.size(); ++i) {
            // Missing steps of the path are created and existing ones reused, so a key listed
            // twice gathers the values of both places and a parent need not be listed before its
            // subkeys.
            RegistryKey* child = key->Child(names[i]);
            key = child ? child
                        : &key->AddChild(std::make_unique<RegistryKey>(std::string(names[i])));
        }
        m_current = key;
        return true;
    }

    // Reads a "..." string starting at pos, which is left after the closing quote.
    bool ReadQuoted(std::string_view line, std::size_t& pos, std::string& out) {
        ++pos; // opening quote
        for (;;) {
            if (pos >= line.size())
                return Fail("unterminated quote");
            const char c = line[pos];
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c == '\\') {
                if (pos + 1 >= line.size())
                    return Fail("unterminated quote");
                const char next = line[pos + 1];
                // These two are the escapes AppendQuoted writes; a backslash before another
                // character is an error rather than plain text.
                if (next != '\\' && next != '"')
                    return Fail("bad escape");
                out += next;
                pos += 2;
            } else {
                out += c;
                ++pos;
            }
        }
    }

    bool ReadValueLine(std::string_view line) {
        std::string name;
        std::size_t pos = 0;
        if (line.front() == '@')
            pos = 1;
        else if (!ReadQuoted(line, pos, name))
            return false;
        if (pos >= line.size() || line[pos] != '=')
            return Fail("value name without =");
        ++pos;
        // Checked before the value's form is read, so ReadHexValue can use m_current without a
        // test of its own.
        if (!m_current)
            return Fail("value outside a key");
        if (!RegistryKey::IsStorableName(name))
            return Fail("control character in value name");

        std::string_view rest = line.substr(pos);
        if (!rest.empty() && rest.front() == '"') {
            std::string text;
            std::size_t end = 0;
            if (!ReadQuoted(rest, end, text))
                return false;
            if (!IsBlankLine(rest.substr(end)))
                return Fail("unexpected text after string");
            std::vector<std::uint8_t> data(text.begin(), text.end());
            // The quoted form leaves out the closing zero byte, so it is put back here: "ab"
            // becomes three bytes.
            data.push_back(0);
            m_current->SetValue(name, REG_SZ, std::move(data));
            return true;
        }
        if (TrimRight(rest) == "-") {
            // Removing a value that is not there is no error; the result is ignored.
            m_current->TakeValue(name);
            return true;
        }
        if (StartsWithNoCaseAscii(rest, "dword:")) {
            const std::string_view digits = TrimRight(rest.substr(6));
            std::uint32_t n = 0;
            if (digits.size() != 8)
                return Fail("dword needs 8 hex digits");
            for (const char c : digits) {
                const int v = HexValue(c);
                if (v < 0)
                    return Fail("dword needs 8 hex digits");
                // Each digit moves the earlier ones up by four bits. Exactly eight digits fill the
                // 32 bits, so none is shifted out.
                n = (n << 4) | static_cast<std::uint32_t>(v);
            }
            const std::uint8_t bytes[4] = {
                static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
            m_current->SetValue(name, REG_DWORD, RegData(bytes, sizeof bytes));
            return true;
        }
        if (StartsWithNoCaseAscii(rest, "hex"))
            return ReadHexValue(name, rest.substr(3));
        return Fail("unknown value form");
    }

    bool ReadHexValue(const std::string& name, std::string_view rest) {
        std::uint32_t type = REG_BINARY;
        if (!rest.empty() && rest.front() == '(') {
            const std::size_t close = rest.find(')');
            // The bracket's position allows one to eight digits: "(7)" has it at 2 and eight
            // digits put it at 9. More digits would not fit the 32-bit type.
            if (close == std::string_view::npos || close < 2 || close > 9)
                return Fail("bad hex type");
            type = 0;
            for (const char c : rest.substr(1, close - 1)) {
                const int v = HexValue(c);
                if (v < 0)
                    return Fail("bad hex type");
                type = (type << 4) | static_cast<std::uint32_t>(v);
            }
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != ':')
            return Fail("hex value without :");
        rest.remove_prefix(1);

        // Join continuation lines: a line ending in "\" goes on with the next one.
        std::string joined(rest);
        // The text "01,\" followed by "  02" becomes "01,02". The backslash and blanks after it
        // go, as does the next line's indent. The joined text is tested again, so a value may run
        // over many lines, while a backslash on the last line of the file is an error.
        for (;;) {
            const std::string_view trimmed = TrimRight(joined);
            if (trimmed.empty() || trimmed.back() != '\\')
                break;
            joined.resize(trimmed.size() - 1);
            std::string_view next;
            if (!m_lines.Next(next))
                return Fail("continuation at end of file");
            joined += TrimLeft(next);
        }

        // With nothing after the colon the loop is skipped and the value is stored with empty
        // data, the counterpart of what AppendHexBytes writes for none.
        std::vector<std::uint8_t> data;
        std::string_view bytes = TrimRight(TrimLeft(joined));
        while (!bytes.empty()) {
            const std::size_t comma = bytes.find(',');
            const std::string_view item = TrimRight(TrimLeft(bytes.substr(0, comma)));
            // A byte may have one or two digits, so "a" reads as 10 and "0a" does too; blanks
            // around it are ignored.
            if (item.empty() || item.size() > 2)
                return Fail("bad hex byte");
            int byte = 0;
            for (const char c : item) {
                const int v = HexValue(c);
                if (v < 0)
                    return Fail("bad hex byte");
                byte = byte * 16 + v;
            }
            data.push_back(static_cast<std::uint8_t>(byte));
            if (comma == std::string_view::npos)
                break;
            bytes.remove_prefix(comma + 1);
            // A comma must be followed by another byte. Without this test "01," would end the loop
            // quietly and pass as one byte.
            if (TrimLeft(bytes).empty())
                return Fail("bad hex byte");
        }
        m_current->SetValue(name, type, std::move(data));
        return true;
    }

    LineReader m_lines;
    // Held by reference, as the root is, so both must outlive the Reader; Read uses it within a
    // single expression.
    const std::string& m_hiveName;
    RegistryKey& m_root;
    RegistryKey* m_current = nullptr;
    std::string m_problem;
};

} // namespace

std::string RegeditText::Write(const RegistryKey& root, const std::string& hiveName,
                               std::size_t sizeHint) {
    std::string out;
    // The extra 1/64 leaves room for a text slightly longer than the hint: 6400 reserves 6500. A
    // hint that is too small costs reallocations, not correctness.
    out.reserve(sizeHint + sizeHint / 64);
    out += Header;
    out += Crlf;
    out += Crlf;
    AppendKey(out, root, hiveName, true);
    return out;
}

bool RegeditText::Read(std::string_view text, const std::string& hiveName, RegistryKey& root,
                       std::string& error) {
    constexpr std::string_view Bom = "\xEF\xBB\xBF";
    // substr clips at the end of a short text, so one of fewer than three bytes simply does not
    // match.
    if (text.substr(0, Bom.size()) == Bom)
        text.remove_prefix(Bom.size());
    return Reader(text, hiveName, root).Run(error);
}

} // namespace nimbrel
