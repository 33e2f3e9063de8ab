#pragma once

// The lists on disk: one item per CR LF line, in list order. An item holding a comma, a double
// quote or a line break (CR or LF), or one that begins or ends with a blank (space or tab), is
// written between double quotes, each quote inside doubled, so it reads back as one item; every
// other item is written bare, as it always was, so files from earlier versions read as before.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "keeplists/ListModel.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"

#include <string>
#include <string_view>

namespace nimbrel {

// What a list's entries must be, besides text.
enum class ListEntries {
    Text,          // the keep lists
    AbsolutePaths, // the erase lists: a relative path would act on whatever the current folder is
};

// Replaces the file as a whole; a failed save is logged and leaves the old file as it was. Nothing
// is written, and the log says why, while the list is refused (see ListModel::Refused) or when what
// would be written does not load back as the list's items. True when the file was written.
bool SaveL(ListModel& list, const std::string& path, IFileSystem& files, DiagnosticLog& log,
           const RunState& run, ListEntries entries = ListEntries::Text);

// Empties the list, then adds every field of the file (a field ends at a comma or a line end; one
// that begins with a quote runs to its closing quote, "" inside standing for one quote). A missing
// file leaves the list empty. A file that cannot be read, is not text, is out of the format (a
// quote never closed, text after a closing quote), or holds an entry that is not as entries asks
// or that would not come back from a save and a load, is not used at all: the list is left empty
// and refused, the log says which file and why, and the answer is false. Such a file may hold the
// only copy of what the user meant to keep or to erase; it is never read in part.
bool LoadL(ListModel& list, const std::string& path, IFileSystem& files, DiagnosticLog& log,
           const RunState& run, ListEntries entries = ListEntries::Text);

// What the user is told when a button would change a refused list: its file's name and why.
std::string RefusalNotice(const ListModel& list);

// Trims text in place and looks for an item equal to it (items trimmed, case ignored); on a find
// index is set to the item's index and the answer is true, otherwise index is left alone.
bool SearchList(const ListModel& list, std::string& text, int& index, const ILocale& locale,
                DiagnosticLog& log);

void SelectAllItems(ListModel& list);

// Well-formed UTF-8 (the system's narrow character set) without NUL characters.
bool IsText(std::string_view bytes);

// Adds the selected items of from to to (in their order in from), then removes them from from.
void MoveSelectedItems(ListModel& from, ListModel& to);

} // namespace nimbrel
