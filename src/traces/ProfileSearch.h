#pragma once

// Searching a profiles tree for folders or files by name, and reaching what was found again when
// it is erased. The searches go down by folder handles: they never enter a linked folder, stay on
// the file system they start on, and skip a folder that cannot be read. What they find keeps the
// names that lead to it from the search's root and what it was when found, so that its erasure
// goes down the same way and acts only on that same entry, whatever was swapped in meanwhile.

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "platform/IFileSystem.h"
#include "platform/ILocale.h"

#include <memory>
#include <string>
#include <vector>

namespace nimbrel {

// One entry of a cleaner's list: a path as the machine names it, or a finding of a search.
struct Candidate {
    std::string path; // as the rows name it

    // A finding only: the search's root, the names below it (the entry's own last), and the root
    // and the entry as they were when found.
    std::string root;
    std::vector<std::string> names;
    FileInfo rootInfo;
    FileInfo info;

    bool Found() const { return !names.empty(); }
};

class ProfileSearch {
public:
    ProfileSearch(IFileSystem& files, const RunState& run, const ILocale& locale,
                  DiagnosticLog& log)
        : m_files(files), m_run(run), m_locale(locale), m_log(log) {}

    // Appends every folder below root, at any depth, whose name is name (letter case ignored),
    // each before what is found inside it. Errors are ignored.
    void FindFolder(const std::string& root, const std::string& name, std::vector<Candidate>& list);
    // Appends every file below root, root's own files included, whose whole name stands in names
    // (letter case ignored): a subfolder's findings before those of the folder that holds it.
    // names lists file names apart by blanks, so a name may also hold blanks ("Deleted
    // Items.dbx"). Errors are ignored.
    void ScanFolder(const std::string& root, const std::string& names,
                    std::vector<Candidate>& list);

    // Whether a file name stands in a search text: it occurs there (letter case ignored) as whole
    // words, starting at the text's start or after a blank and ending at its end or before one.
    // Only the names listed are found: "trash" and "trash.msf" stand in "trash trash.msf", "rash"
    // and "msf" do not.
    static bool NameListed(const std::string& name, const std::string& names,
                           const ILocale& locale);

    // The folder that holds a finding, reached again from its root by folder handles. Null when
    // the finding is gone (changed stays false), or when the root or a folder on the way is no
    // longer the folder it was or lies on another file system, or the name stands for another
    // entry now (changed is set).
    std::unique_ptr<IFolder> OpenHolder(const Candidate& found, bool& changed);
    // The same for an erasure: a finding that changed is left alone with an entry in the
    // diagnostic log (under the current procedure); one that is gone, silently.
    std::unique_ptr<IFolder> Reach(const Candidate& found);

private:
    enum class Kind { Folders, Files };
    void Search(const std::string& root, const std::string& text, Kind kind,
                std::vector<Candidate>& list);

    IFileSystem& m_files;
    const RunState& m_run;
    const ILocale& m_locale;
    DiagnosticLog& m_log;
};

} // namespace nimbrel
