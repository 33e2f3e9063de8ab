/*
 * Fuzz checks for the text and binary formats the program reads and writes. A check takes the raw
 * input, uses it as a file's contents or cuts it into fields, runs the real code on it and hands
 * Expect a property that must hold: agreement with a slow reference, the same data after a round
 * trip, or untouched neighbours after a change. Input that a reader refuses is no finding, though
 * some checks also look at how it was refused. The helpers in the unnamed namespace work out
 * expected results and make the changes to a registry tree. Files live in a fake file system, and
 * the only state kept from one input to the next is the static locales.
 */
#include "Harnesses.h"

#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "erase/Wildcard.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakeLocale.h"
#include "keeplists/KeepListFile.h"
#include "keeplists/ListModel.h"
#include "formats/MachineIni.h"
#include "formats/MountTable.h"
#include "formats/ProfileText.h"
#include "formats/RegeditText.h"
#include "formats/RegistryKey.h"
#include "formats/WineRegText.h"
#include "platform/linux/MachineClock.h"
#include "platform/linux/MsieCacheFile.h"
#include "platform/linux/PosixLocale.h"
#include "platform/linux/ProfileFile.h"
#include "platform/qt/QtLocale.h"

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <set>
#include <QUtf8StringView>

namespace nimbrel::fuzz {

// Cuts at the first count - 1 NUL bytes; the last field takes the rest, later NULs included. For a
// count of 1 or more there are exactly count fields, so callers index them unchecked: "a\0b" with
// count 4 gives "a", "b", "" and "".
std::vector<std::string> Fields(std::string_view data, std::size_t count) {
    std::vector<std::string> fields;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t nul = data.find('\0');
        fields.emplace_back(data.substr(0, nul));
        // Once no NUL is left the view becomes empty, so the remaining fields come out empty
        // instead of repeating the last one.
        data = nul == std::string_view::npos ? std::string_view() : data.substr(nul + 1);
    }
    fields.emplace_back(data);
    return fields;
}

namespace {

// The cast to unsigned char is needed: tolower is undefined for negative values, which bytes above
// 0x7F are where char is signed.
char Fold(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// The plain definition, by dynamic programming over pattern x name: slow, and plainly right.
bool Glob(std::string_view p, std::string_view n) {
    // row[j] says whether the pattern read so far takes exactly the first j characters of the
    // name. For "a*" and "abc" the row goes from 1000 through 0100 (after 'a') to 0111 (after
    // '*'), and its last cell, 1, is the answer.
    std::vector<char> row(n.size() + 1, 0), next(n.size() + 1, 0);
    row[0] = 1; // the empty pattern takes the empty name
    for (std::size_t i = 0; i < p.size(); ++i) {
        next.assign(n.size() + 1, 0);
        if (p[i] == '*') {
            // A star takes any run, the empty one included, so a cell is set as soon as any cell
            // at or before it was set in the previous row.
            char any = 0;
            for (std::size_t j = 0; j <= n.size(); ++j) {
                any = static_cast<char>(any | row[j]);
                next[j] = any;
            }
        } else {
            // Starts at 1 because this pattern character must use up one name character; next[0]
            // keeps the 0 from assign, as the empty name can no longer match.
            for (std::size_t j = 1; j <= n.size(); ++j)
                next[j] = static_cast<char>(row[j - 1] && (p[i] == '?' || Fold(p[i]) == Fold(n[j - 1])));
        }
        row.swap(next);
    }
    return row[n.size()] != 0;
}

// Adds the DOS rule to the plain one: a trailing ".*" also takes a name without any dot. "*.*"
// fails on "README" as a plain glob, then matches once cut to "*". The length test must come
// first, or size() - 2 would wrap around for a shorter pattern.
bool ReferenceMatch(std::string_view pattern, std::string_view name) {
    if (Glob(pattern, name))
        return true;
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos &&
           Glob(pattern.substr(0, pattern.size() - 2), name);
}

// Names and sections a file may hold, for checking that a set leaves the others as they were.
void Candidates(const std::string& text, std::set<std::string>& sections,
                std::set<std::string>& keys) {
    std::size_t pos = 0;
    // Stops once either set holds 32 names, which bounds the section x key pairs that the caller
    // reads twice each. pos may equal text.size() after a final line break; that gives one empty
    // line and the loop ends.
    while (pos <= text.size() && sections.size() < 32 && keys.size() < 32) {
        const std::size_t brk = text.find_first_of("\r\n", pos);
        const std::string line = text.substr(pos, brk == std::string::npos ? std::string::npos : brk - pos);
        const std::string trimmed = ProfileTrimmed(line);
        // "[a]b" gives the section "a", and a header with no "]" gives the rest of its line. Other
        // lines with "=" give a key, whatever they mean to the real parser: a name that is no key
        // there merely has to read the same before and after.
        if (!trimmed.empty() && trimmed.front() == '[')
            sections.insert(trimmed.substr(1, trimmed.find(']') == std::string::npos
                                                  ? std::string::npos
                                                  : trimmed.find(']') - 1));
        else if (const std::size_t eq = trimmed.find('='); eq != std::string::npos)
            keys.insert(trimmed.substr(0, eq));
        if (brk == std::string::npos)
            break;
        pos = brk + 1;
    }
}

// The same name for the file: as the locale says for text, byte for byte otherwise (bytes that
// are not text have no case to ignore).
bool SameName(const ILocale& locale, const std::string& a, const std::string& b) {
    // Trimmed first, since Candidates leaves blanks inside the brackets or before "=" in place:
    // "key " from "key =1" must count as the key "key", or the key just set would be reported as
    // changed by accident.
    const std::string x = ProfileTrimmed(a);
    const std::string y = ProfileTrimmed(b);
    if (QUtf8StringView(x).isValidUtf8() && QUtf8StringView(y).isValidUtf8())
        return locale.EqualsNoCase(x, y);
    return x == y;
}


// Where two trees differ (names exactly, values in order with types and data, subkeys); empty
// when they do not.
std::string TreeDifference(const RegistryKey& a, const RegistryKey& b, const std::string& path) {
    // a is the tree expected and b the one found, as the messages word it. Counts are compared
    // before the loop, so an index valid in a is valid in b as well.
    if (a.ValueCount() != b.ValueCount())
        return "[" + path + "] has " + std::to_string(b.ValueCount()) + " values, not " +
               std::to_string(a.ValueCount());
    for (std::size_t i = 0; i < a.ValueCount(); ++i) {
        const RegistryKey::Value& x = *a.ValueAt(i);
        const RegistryKey::Value& y = *b.ValueAt(i);
        if (x.name != y.name || x.type != y.type || x.data != y.data)
            return "[" + path + "] value " + std::to_string(i) + " \"" + x.name.Str() + "\" differs";
    }
    if (a.ChildCount() != b.ChildCount())
        return "[" + path + "] has " + std::to_string(b.ChildCount()) + " subkeys, not " +
               std::to_string(a.ChildCount());
    // Subkeys are paired by position, so a different order counts as a difference. The search goes
    // depth first and returns the first difference met, with its path.
    for (std::size_t i = 0; i < a.ChildCount(); ++i) {
        const RegistryKey& x = *a.ChildAt(i);
        const RegistryKey& y = *b.ChildAt(i);
        if (x.Name() != y.Name())
            return "[" + path + "] has subkey " + std::string(y.Name()) + ", not " +
                   std::string(x.Name());
        std::string difference = TreeDifference(x, y, path + "\\" + std::string(x.Name()));
        if (!difference.empty())
            return difference;
    }
    return {};
}

// A key name made of the input: what a key name can hold (no "\", not empty), escapes needed.
std::string NameFrom(std::string_view data) {
    // The leading "n" keeps the name from being empty even for empty input. Control bytes, "\" and
    // bytes outside ASCII become a two-byte or a four-byte UTF-8 character, by odd or even value,
    // so the name is valid UTF-8 for any input: "a\b" gives "na🌎b", as "\" is 92.
    std::string name = "n";
    for (const char c : data.substr(0, 24)) {
        if (c >= 0x20 && c < 0x7F && c != '\\')
            name += c;
        else
            name += static_cast<unsigned char>(c) % 2 ? "\xc3\xa9" : "\xf0\x9f\x8c\x8e"; // é, 🌎
    }
    return name;
}

// Changes a tree as a cleaning would: a key renamed in case, values set and added on the first
// key, the last key removed, a new key added.
void ChangeHive(RegistryKey& root, std::string_view data) {
    // ChildAt hands out const pointers; the cast is sound because root itself came in as
    // non-const. A root without children gives null and skips the rename.
    if (RegistryKey* first = const_cast<RegistryKey*>(root.ChildAt(0));
        first && first->HasChildren()) {
        // A copy, because the key it names is taken out of the tree below and the name is still
        // needed for that call.
        const std::string name(first->ChildAt(0)->Name());
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The rename takes the old key out, swaps its contents into a new key with the upper-case
        // name and adds that one, so values and subkeys move along with it.
        std::unique_ptr<RegistryKey> old = first->TakeChild(name);
        auto renamed = std::make_unique<RegistryKey>(upper);
        renamed->SwapContents(*old);
        first->AddChild(std::move(renamed));
    }

    // With no subkeys the values go on the root itself, so even an empty hive gets changed.
    RegistryKey& key = root.HasChildren() ? *const_cast<RegistryKey*>(root.ChildAt(0)) : root;
    // Replaces the type as well as the data of the first value, whatever it held before.
    if (const RegistryKey::Value* value = key.ValueAt(0))
        key.SetValue(std::string(value->name), REG_SZ, {'s', 'e', 't', 0});
    // Quotes and brackets are syntax in the hive's text, so this name comes back intact only if it
    // is escaped properly. The data holds NULs in its middle, which a reader stopping at the first
    // one would cut short.
    key.SetValue("added \"[x]\"", REG_MULTI_SZ, {'a', 0, 'b', 0, 0});
    // The empty name is the key's default value, which registry text writes in a form of its own.
    key.SetValue("", REG_DWORD, {1, 2, 3, 4});
    // Half of the input names the value and up to 90 of its bytes are the data, so the length of
    // the binary data varies from none up to that limit.
    key.SetValue(NameFrom(data.substr(data.size() / 2)), REG_BINARY,
                 std::vector<std::uint8_t>(data.begin(),
                                           data.begin() + std::min<std::size_t>(data.size(), 90)));

    // Follows the last child down to a leaf and removes it through its parent. parent stays null
    // when root has no subkeys, and then nothing is removed.
    RegistryKey* parent = nullptr;
    RegistryKey* last = &root;
    while (last->HasChildren()) {
        parent = last;
        last = const_cast<RegistryKey*>(last->ChildAt(last->ChildCount() - 1));
    }
    if (parent)
        parent->TakeChild(std::string(last->Name()));

    // Done after the removal; otherwise the walk to the last key could end in the key just made
    // and take that away instead. AddChild returns the added key, so made is the nested "Sub".
    RegistryKey& made = root.AddChild(std::make_unique<RegistryKey>(NameFrom(data)))
                            .AddChild(std::make_unique<RegistryKey>("Sub"));
    made.SetValue("text", REG_EXPAND_SZ, {'%', 'a', '%', 0});
    // String data without its closing NUL must come back as it is, with no NUL added.
    made.SetValue("no terminator", REG_SZ, {'x'});
}
} // namespace

void Wildcard(std::string_view data) {
    const std::vector<std::string> f = Fields(data, 2);
    // Run before the size test, so the real matcher sees inputs that are too long for the
    // reference.
    const bool match = WildcardMatch(f[0], f[1]);
    // The reference takes pattern x name steps: very long inputs only check that the matcher ends.
    if (f[0].size() * f[1].size() <= 4'000'000)
        Expect(match == ReferenceMatch(f[0], f[1]),
               "\"" + f[0] + "\" ~ \"" + f[1] + "\": " + (match ? "matched" : "not matched"));
}

void ProfileSet(std::string_view data) {
    // The fields are file text, section, key and value. NULs after the third stay in the value.
    const std::vector<std::string> f = Fields(data, 4);
    const std::string& text = f[0];
    static const QtLocale locale; // the program's own: plugin files go through it
    test::FakeFileSystem files;
    const std::string path = "/m/plugin.ini";
    files.Put(path, text);
    ProfileFile profile(files, locale);
    // Taken from the text before the set, as the measure for what later reads must still give. The
    // default "\x01" tells a missing key from one that is there with an empty value.
    const ProfileFile::Snapshot before(text, locale);
    Expect(profile.Get(f[1], f[2], "\x01", path) == before.Get(f[1], f[2], "\x01"),
           "the file and its snapshot read differently");

    const bool set = profile.Set(f[1], f[2], f[3], path);
    const std::string after = files.Text(path);
    if (!set) {
        Expect(after == text, "a refused set changed the file");
        return;
    }
    // Compared with the value as a read would return it, not with the raw field, since reading may
    // alter what was written.
    Expect(profile.Get(f[1], f[2], "\x01", path) == ProfileValueAsRead(f[3]),
           "a set value does not read back");
    // Every other key reads as it did.
    const ProfileFile::Snapshot now(after, locale);
    std::set<std::string> sections, keys;
    Candidates(text, sections, keys);
    // Goes through each section with each key, not just the pairs in the file, so a set that makes
    // a key in the wrong section shows too. For "[a]", "b=1", "c=2" and a set of [a] b, the pair
    // a/b is skipped and a/c must still read 2.
    for (const std::string& section : sections) {
        for (const std::string& key : keys) {
            if (SameName(locale, section, f[1]) && SameName(locale, key, f[2]))
                continue;
            Expect(now.Get(section, key, "\x01") == before.Get(section, key, "\x01"),
                   "setting [" + f[1] + "] " + f[2] + " changed [" + section + "] " + key);
        }
    }
}

void KeepList(std::string_view data) {
    test::FakeFileSystem files;
    test::FakeClock clock;
    static const QtLocale locale; // the window's: a keep list is sorted by its collation
    RunState run;
    DiagnosticLog log(files, clock, locale, "/m/error.log", nullptr);
    const std::string path = "/m/list.dat";
    files.Put(path, std::string(data));
    for (const ListEntries entries : {ListEntries::Text, ListEntries::AbsolutePaths}) {
        ListModel list(locale, true); // as the window keeps a keep list
        if (!LoadL(list, path, files, log, run, entries))
            continue;
        // A save gives back the same items, or refuses and writes nothing.
        const std::string copy = "/m/copy.dat";
        // Put back for each kind of entries, so a refused save that wrote even part of the file is
        // seen, and a copy left by the earlier pass cannot pass for a result.
        files.Put(copy, "untouched");
        if (!SaveL(list, copy, files, log, run, entries)) {
            Expect(files.Text(copy) == "untouched", "a refused save wrote");
            continue;
        }
        // A fresh list, so that the items compared can only come from the saved copy.
        ListModel back(locale, true);
        Expect(LoadL(back, copy, files, log, run, entries), "a saved list does not load");
        Expect(back.Items() == list.Items(), "a saved list loads other items");
    }
}

void Regedit(std::string_view data) {
    RegistryKey root("");
    std::string error;
    if (!RegeditText::Read(data, "HKEY_CURRENT_USER", root, error))
        return;
    // The input is not compared with this text, since the same hive can be spelled in several
    // ways. The first write sets the form, and reading and writing it once more must give the same
    // bytes.
    const std::string written = RegeditText::Write(root, "HKEY_CURRENT_USER");
    RegistryKey again("");
    Expect(RegeditText::Read(written, "HKEY_CURRENT_USER", again, error),
           "what was written does not read: " + error);
    Expect(RegeditText::Write(again, "HKEY_CURRENT_USER") == written,
           "a hive written and read back is written otherwise");
}

void MachineIni(std::string_view data) {
    // Read as a machine folder reads it: bytes that are not text count as an empty file.
    std::string text(data);
    if (!IsMachineIniText(text))
        text.clear();
    static const PosixLocale locale;
    // Declared before the values because the callback below reads it by reference.
    const ProfileFile::Snapshot ini(text, locale);
    const MachineIniValues values(
        [&ini](const char* section, const std::string& key, const std::string& defaultValue) {
            return ini.Get(section, key, defaultValue);
        });
    const MachineClock clock(values.ClockOffset(), [](long long) { return true; });
    const LocalDateTime now = clock.Now();
    std::tm host{};
    const std::time_t t = std::time(nullptr);
    ::localtime_r(&t, &host);
    // tm_year counts from 1900. The bounds allow 201 years either way: with the host in 2030,
    // anything from 1829 to 2231 passes.
    const int year = host.tm_year + 1900;
    Expect(now.year >= year - 201 && now.year <= year + 201,
           "the machine's clock is at year " + std::to_string(now.year));
    // The name must stay one component when joined to a path: empty, "." and ".." would lead to
    // another folder, and a slash or backslash would split it.
    const std::string folder = values.ProfileFolder();
    Expect(!folder.empty() && folder != "." && folder != ".." &&
               folder.find_first_of("/\\") == std::string::npos,
           "a profile folder that is no one path component: " + folder);
    // The results are dropped; these calls only have to return without crashing or throwing,
    // whatever the ini holds.
    static_cast<void>(values.Version());
    static_cast<void>(values.UserName());
    static_cast<void>(values.Environment("OS"));
}

void MountTable(std::string_view data) {
    const std::vector<std::string> dirs = MountTopDirs(std::string(data));
    std::set<std::string> seen;
    for (const std::string& dir : dirs) {
        Expect(!dir.empty() && dir.front() == '/', "a mount point that is not absolute: " + dir);
        // insert gives false in second when the directory is already in the set.
        Expect(seen.insert(dir).second, "a mount point given twice: " + dir);
    }
}

void IndexDat(std::string_view data) {
    // Changed in memory only, as the preview does: every change must leave the entries as it
    // says, and a file that is not trusted is never changed at all.
    MsieCacheFile::Status status = MsieCacheFile::Status::Failed;
    std::string problem;
    const std::unique_ptr<MsieCacheFile> file =
        MsieCacheFile::FromBytes("index.dat", std::string(data), status, problem);
    if (!file) {
        Expect(status != MsieCacheFile::Status::Ok, "no file, yet Ok");
        return;
    }
    static_cast<void>(file->Directories());
    // A list of its own, taken before the removal, so its size still gives the old count
    // afterwards.
    const std::vector<MsieEntry> entries = file->Entries();
    if (!entries.empty()) {
        Expect(file->Remove(entries.front().offset, problem), "an entry listed cannot go: " + problem);
        Expect(file->Entries().size() == entries.size() - 1, "a removal took other entries");
    }
    MsieNewEntry added;
    added.url = "Visited: fuzz@http://fuzz.example/";
    added.title = "added";
    // Add may refuse, and that is no finding; only an addition it reports as done must be found
    // again under its URL with the same title.
    if (file->Add(added, problem)) {
        MsieEntry found;
        Expect(file->Find(added.url, found) && found.title == added.title,
               "an added entry is not found as added");
    }
    // Counted again here, because the removal and the addition above may have changed the number.
    const std::size_t before = file->Entries().size();
    if (file->WipeFreeBlocks(problem))
        Expect(file->Entries().size() == before, "wiping the free blocks took entries");
}

void WineReg(std::string_view data) {
    WineRegFile file;
    std::string error;
    if (!file.Parse(data, error)) {
        // rfind from position 0 tests the start of the string: a refusal has to begin with "line
        // ".
        Expect(error.rfind("line ", 0) == 0, "a refusal without its line: " + error);
        return;
    }
    RegistryKey root("");
    file.Fill(root);
    // Fixed and passed to each write, so the time of the run cannot make two writes differ.
    constexpr std::int64_t now = 1800000000;
    // Must come before ChangeHive: only the untouched tree has to give back the input byte for
    // byte.
    Expect(file.Write(root, now) == data, "an unchanged hive is not written back as it was");

    ChangeHive(root, data);
    // Written through the file that parsed the input, now with a tree that no longer matches what
    // it read, as happens when a cleaned hive is saved.
    const std::string written = file.Write(root, now);
    WineRegFile again;
    Expect(again.Parse(written, error), "a changed hive does not parse: " + error);
    RegistryKey back("");
    again.Fill(back);
    // The trees are compared before the texts, so a lost or altered value is reported with its key
    // path and not just as unequal output.
    const std::string difference = TreeDifference(root, back, "");
    Expect(difference.empty(), "a changed hive reads back otherwise: " + difference);
    Expect(again.Write(back, now) == written, "a written hive is not written back as it was");
}

} // namespace nimbrel::fuzz
