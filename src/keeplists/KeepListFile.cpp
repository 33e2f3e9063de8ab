#include "keeplists/KeepListFile.h"

#include "core/CleaningOptions.h"
#include "core/RunError.h"

#include <cstdint>
#include <string_view>

namespace nimbrel {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Items that would not read back as themselves when written bare.
bool NeedsQuotes(const std::string& text) {
    return text.find_first_of(",\"\r\n") != std::string::npos ||
           (!text.empty() && (IsBlank(text.front()) || IsBlank(text.back())));
}

std::string Format(const std::vector<std::string>& items) {
    std::string bytes;
    for (const std::string& item : items) {
        if (NeedsQuotes(item)) {
            bytes += '"';
            for (const char c : item) {
                if (c == '"')
                    bytes += '"';
                bytes += c;
            }
            bytes += '"';
        } else {
            bytes += item;
        }
        bytes += "\r\n";
    }
    return bytes;
}

// Reads one field starting at pos and leaves pos on the comma or line end that ends it, or at the
// end of the bytes.
std::string ReadField(const std::string& bytes, std::size_t& pos) {
    const std::size_t size = bytes.size();
    while (pos < size && IsBlank(bytes[pos]))
        ++pos;
    if (pos < size && bytes[pos] == '"') {
        // Quoted: the text up to the closing quote is the item as written, blanks, commas and line
        // ends included, a doubled quote standing for one; an unclosed quote runs to the end of
        // the file.
        std::string field;
        for (++pos; pos < size; ++pos) {
            if (bytes[pos] == '"') {
                if (pos + 1 < size && bytes[pos + 1] == '"') {
                    field += '"';
                    ++pos;
                    continue;
                }
                ++pos;
                break;
            }
            field += bytes[pos];
        }
        while (pos < size && bytes[pos] != ',' && !IsLineEnd(bytes[pos]))
            ++pos;
        return field;
    }
    const std::size_t start = pos;
    while (pos < size && bytes[pos] != ',' && !IsLineEnd(bytes[pos]))
        ++pos;
    return Trim(std::string_view(bytes).substr(start, pos - start));
}

void AddFields(ListModel& list, const std::string& bytes) {
    if (bytes.empty())
        return;
    std::size_t pos = 0;
    for (;;) {
        list.AddItem(ReadField(bytes, pos));
        if (pos >= bytes.size())
            return;
        if (bytes[pos] == ',') {
            // A comma always opens another field, even at the end of the file.
            ++pos;
            continue;
        }
        if (bytes[pos] == '\r' && pos + 1 < bytes.size() && bytes[pos + 1] == '\n')
            pos += 2;
        else
            ++pos;
        // The line end that closes the file ends the last line; it opens no empty one.
        if (pos >= bytes.size())
            return;
    }
}

} // namespace

void SaveL(ListModel& list, const std::string& path, IFileSystem& files, DiagnosticLog& log,
           const RunState& run) {
    log.SetProcedure("SaveL");
    // One whole-file write: a failure keeps the old list, and two saves cannot mix their lines.
    if (const FileError failure = files.WriteAtomic(path, Format(list.Items())))
        log.Write(failure.number, failure.description, 0);
    run.Yield();
}

bool LoadL(ListModel& list, const std::string& path, IFileSystem& files, DiagnosticLog& log,
           const RunState& run) {
    list.Clear();
    log.SetProcedure("LoadL");
    bool readable = true;
    if (files.FileExists(path)) {
        std::string bytes;
        if (const FileError failure = files.ReadAll(path, bytes)) {
            log.Write(failure.number, failure.description, 0);
            readable = false;
        } else {
            AddFields(list, bytes);
            if (!IsText(bytes)) {
                log.Write(errnum::InvalidFileFormat, path + " is not a text file", 0);
                readable = false;
            }
        }
    }
    run.Yield();
    return readable;
}

bool IsText(std::string_view bytes) {
    // Well-formed UTF-8 without NUL characters.
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0)
            return false;
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xE  ? 3
                             : (c >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > bytes.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 0x2)
                return false;
        }
        std::uint32_t cp = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false; // overlong forms, surrogates, beyond Unicode
        i += length;
    }
    return true;
}

bool SearchList(const ListModel& list, std::string& text, int& index, const ILocale& locale,
                DiagnosticLog& log) {
    log.SetProcedure("SearchList");
    text = Trim(text);
    for (int i = 0; i < list.Count(); ++i) {
        if (locale.EqualsNoCase(Trim(list.Item(i)), text)) {
            index = i;
            return true;
        }
    }
    return false;
}

void SelectAllItems(ListModel& list) {
    for (int i = 0; i < list.Count(); ++i)
        list.SetSelected(i, true);
}

void MoveSelectedItems(ListModel& from, ListModel& to) {
    if (from.SelCount() <= 0)
        return;
    const std::vector<int> selected = from.SelectedIndices();
    for (const int index : selected)
        to.AddItem(from.Item(index));
    // Highest first, so the indices still to remove stay valid.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        from.RemoveItem(*it);
}

} // namespace nimbrel
