#include "keeplists/KeepListFile.h"

#include "core/CleaningOptions.h"

namespace nimbrel {
namespace {

// Items that would not read back as themselves when written bare.
bool NeedsQuotes(const std::string& text) {
    return text.find(',') != std::string::npos ||
           (!text.empty() && (text.front() == ' ' || text.back() == ' '));
}

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Reads one field starting at pos and leaves pos on the comma or line end that ends it, or at the
// end of the bytes.
std::string ReadField(const std::string& bytes, std::size_t& pos) {
    const std::size_t size = bytes.size();
    while (pos < size && (bytes[pos] == ' ' || bytes[pos] == '\t'))
        ++pos;
    if (pos < size && bytes[pos] == '"') {
        // Quoted: the text between the quotes is the item as written, blanks, commas and line
        // ends included; an unclosed quote runs to the end of the file.
        const std::size_t close = bytes.find('"', pos + 1);
        if (close == std::string::npos) {
            std::string field = bytes.substr(pos + 1);
            pos = size;
            return field;
        }
        std::string field = bytes.substr(pos + 1, close - pos - 1);
        pos = close + 1;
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
    std::string bytes;
    for (const std::string& item : list.Items()) {
        if (NeedsQuotes(item))
            bytes += '"' + item + '"';
        else
            bytes += item;
        bytes += "\r\n";
    }
    // One whole-file write: a failure keeps the old list, and two saves cannot mix their lines.
    if (const FileError failure = files.WriteAtomic(path, bytes))
        log.Write(failure.number, failure.description, 0);
    run.Yield();
}

void LoadL(ListModel& list, const std::string& path, IFileSystem& files, DiagnosticLog& log,
           const RunState& run) {
    list.Clear();
    log.SetProcedure("LoadL");
    if (files.FileExists(path)) {
        std::string bytes;
        if (const FileError failure = files.ReadAll(path, bytes))
            log.Write(failure.number, failure.description, 0);
        else
            AddFields(list, bytes);
    }
    run.Yield();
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
