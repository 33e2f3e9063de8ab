#include "keeplists/KeepListFile.h"

#include "core/CleaningOptions.h"
#include "core/RunError.h"
#include "text/Text.h"

#include <algorithm>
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
// end of the bytes. fault is set when the field is out of the format.
std::string ReadField(const std::string& bytes, std::size_t& pos, std::string& fault) {
    const std::size_t size = bytes.size();
    while (pos < size && IsBlank(bytes[pos]))
        ++pos;
    if (pos < size && bytes[pos] == '"') {
        // Quoted: the text up to the closing quote is the item as written, blanks, commas and line
        // ends included; a doubled quote stands for one.
        std::string field;
        for (++pos;; ++pos) {
            if (pos >= size) {
                fault = "has a quote that is never closed in entry ";
                return field;
            }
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
        while (pos < size && IsBlank(bytes[pos]))
            ++pos;
        // Text here was cut off the item by a writer that did not double its quotes: what the
        // item was cannot be known.
        if (pos < size && bytes[pos] != ',' && !IsLineEnd(bytes[pos]))
            fault = "has text after the closing quote of entry ";
        return field;
    }
    const std::size_t start = pos;
    while (pos < size && bytes[pos] != ',' && !IsLineEnd(bytes[pos]))
        ++pos;
    return Trim(std::string_view(bytes).substr(start, pos - start));
}

// The items the bytes hold, up to the first field out of the format; fault then says which.
std::vector<std::string> Parse(const std::string& bytes, std::string& fault) {
    std::vector<std::string> items;
    if (bytes.empty())
        return items;
    std::size_t pos = 0;
    for (;;) {
        items.push_back(ReadField(bytes, pos, fault));
        if (!fault.empty()) {
            fault += std::to_string(items.size());
            return items;
        }
        if (pos >= bytes.size())
            return items;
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
            return items;
    }
}

// The first entry (counted from 1) that is not as entries asks, or 0.
std::size_t FirstStrayEntry(const std::vector<std::string>& items, ListEntries entries) {
    if (entries != ListEntries::AbsolutePaths)
        return 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].empty() || items[i].front() != '/')
            return i + 1;
    }
    return 0;
}

// The first entry (counted from 1) that a save and a load would not give back as it is, or 0.
std::size_t FirstUnfaithfulEntry(const std::vector<std::string>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!IsText(items[i]))
            return i + 1; // the load would refuse the whole file
    }
    std::string fault;
    const std::vector<std::string> back = Parse(Format(items), fault);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i >= back.size() || back[i] != items[i])
            return i + 1;
    }
    return back.size() == items.size() ? 0 : std::max<std::size_t>(items.size(), 1);
}

// Why the bytes cannot be used as a list of entries, or empty; items then holds them.
std::string Fault(const std::string& bytes, ListEntries entries, std::vector<std::string>& items) {
    if (bytes.find('\0') != std::string::npos)
        return "holds a NUL character";
    if (!IsText(bytes))
        return "is not a text file";
    std::string fault;
    items = Parse(bytes, fault);
    if (!fault.empty())
        return fault;
    if (const std::size_t stray = FirstStrayEntry(items, entries))
        return "holds an entry that is not an absolute path (entry " + std::to_string(stray) + ")";
    if (const std::size_t unfaithful = FirstUnfaithfulEntry(items))
        return "holds an entry that would not read back as itself (entry " +
               std::to_string(unfaithful) + ")";
    return {};
}

} // namespace

bool SaveL(ListModel& list, const std::string& path, IFileSystem& files, DiagnosticLog& log,
           const RunState& run, ListEntries entries) {
    log.SetProcedure("SaveL");
    bool saved = false;
    const std::vector<std::string> items = list.Items();
    if (list.Refused()) {
        // It holds nothing of its file, so writing it would lose what the file holds.
        log.Trace(path + " is not saved: the list was not read, as " + list.RefusedFile() + " " +
                  list.RefusedReason());
    } else if (const std::size_t stray = FirstStrayEntry(items, entries)) {
        log.Write(
            errnum::InvalidFileFormat,
            path + " is not saved: entry " + std::to_string(stray) + " is not an absolute path", 0);
    } else if (const std::size_t unfaithful = FirstUnfaithfulEntry(items)) {
        log.Write(errnum::InvalidFileFormat,
                  path + " is not saved: entry " + std::to_string(unfaithful) +
                      " would not read back as itself",
                  0);
    } else if (const FileError failure = files.WriteAtomic(path, Format(items))) {
        // One whole-file write: a failure keeps the old list, and two saves cannot mix their
        // lines.
        log.Write(failure.number, failure.description, 0);
    } else {
        saved = true;
    }
    run.Yield();
    return saved;
}

bool LoadL(ListModel& list, const std::string& path, IFileSystem& files, DiagnosticLog& log,
           const RunState& run, ListEntries entries) {
    list.Clear();
    log.SetProcedure("LoadL");
    long number = errnum::InvalidFileFormat;
    std::string fault;
    std::vector<std::string> items;
    std::string bytes;
    if (const FileError failure = files.ReadAll(path, bytes)) {
        const EntryKind kind = files.Inspect(path).kind;
        const bool missing =
            kind == EntryKind::Missing &&
            (failure.number == errnum::FileNotFound || failure.number == errnum::PathNotFound);
        if (!missing) {
            number = failure.number;
            fault = kind == EntryKind::Folder ? "is a folder, not a list file"
                    : kind == EntryKind::Link ? "is a symbolic link, not a list file"
                                              : "cannot be read (" + failure.description + ")";
        }
    } else {
        fault = Fault(bytes, entries, items);
    }

    if (fault.empty()) {
        list.ClearRefusal();
        list.AddItems(items);
    } else {
        list.Refuse(path, fault);
        log.Write(number, path + " " + fault + "; it is left as it is and not used", 0);
    }
    run.Yield();
    return fault.empty();
}

std::string RefusalNotice(const ListModel& list) {
    const std::string& file = list.RefusedFile();
    return file.substr(file.find_last_of('/') + 1) + " " + list.RefusedReason() +
           ".\r\n\r\nThe list is left on disk as it is and is not used: nothing is erased because "
           "of it, and it cannot be changed here. Mend or remove the file, then start Nimbrel "
           "again.";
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
