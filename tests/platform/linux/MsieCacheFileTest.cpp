/*
 * Exercises MsieCacheFile, a reader and writer of index.dat cache files, by making files in
 * temporary folders, changing them and judging the result from three sides: the class's own
 * reading, the raw bytes on disk and the msiecf command line tools. Helpers build entries, read
 * and patch little-endian fields and parse what the tools print. The tests go on from there to
 * adding, replacing, removing, wiping, damaged input, killed writers, growth, Wine's variant,
 * locking and batches. An open MsieCacheFile holds a lock on its file until it is released or
 * destroyed, so a test closes one before opening the same path again.
 */
#include "platform/linux/MsieCacheFile.h"

#include "BlocksCannotBeWritten.h"
#include "TestHome.h"

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iconv.h>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using Status = MsieCacheFile::Status;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An entry's directory is an index into this list, so valid indexes run from 0 to 3, and the
// helpers that number entries use i % 4 to stay within it. Names must have eight characters: the
// test of Create expects seven and nine to be refused.
const std::vector<std::string> kDirectories = {"ABCDEFGH", "Q1W2E3R4", "ZXCVBNM0", "09876543"};

// FILETIMEs on whole two-second steps, as the record's FAT expiry keeps them.
constexpr std::uint64_t kModified = 130000000000000000ULL;
// 360000000 units of 100 ns after kModified, which is 36 seconds or 18 two-second steps. The three
// times differ from each other so that two fields swapped on the way through a record are caught
// by ExpectSame.
constexpr std::uint64_t kAccessed = 130000000360000000ULL;
// 10^14 units after kModified, or 10^7 seconds, which is 5000000 whole two-second steps and so
// survives the coarser expiry field without rounding.
constexpr std::uint64_t kExpires = 130100000000000000ULL;

// Builds an entry that has a file beside it: a cached page, or a cookie when directory is -1,
// meaning the file lies in none of the listed folders. The title stays unset, so ExpectSame also
// checks that a record written without a title reads back without one.
MsieEntry Cache(std::string url, std::string file, int directory, std::uint32_t size,
                std::uint32_t hits) {
    MsieEntry e;
    e.url = std::move(url);
    e.fileName = std::move(file);
    e.directory = directory;
    e.lastModified = kModified;
    e.lastAccessed = kAccessed;
    e.expires = kExpires;
    e.fileSize = size;
    e.hits = hits;
    return e;
}

// Builds a history entry, which has no file. The file name, folder, expiry and size keep
// MsieEntry's defaults, and because ExpectSame compares those as well, a record without a file
// must read back with the same defaults. Both times are alike.
MsieEntry Visit(std::string url, std::string title) {
    MsieEntry e;
    e.url = std::move(url);
    e.title = std::move(title);
    e.lastModified = kAccessed;
    e.lastAccessed = kAccessed;
    e.hits = 2;
    return e;
}

// Every kind of entry the program meets; no URL, file name or title lies inside another, so a
// search of the file's bytes finds each only where it belongs.
const std::vector<MsieEntry>& Mix() {
    // Built once and handed out by reference. The tests pick entries by position, so the order is
    // part of the contract: 0 to 2 and 10 are cached pages, 3 and 4 cookies, 5 to 8 visits and 9 a
    // daily visit, with titles on 5, 6 and 9 only. Inserting or moving an entry means revising the
    // index lists in the removal, wiping and prefix tests.
    static const std::vector<MsieEntry> mix = {
        Cache("http://www.example.com/logo.png", "logo[1].png", 0, 4711, 3),
        Cache("http://news.example.org/story?id=42", "story[1].htm", 1, 20000, 1),
        Cache("https://cdn.example.net/app.js", "app[2].js", 2, 99, 0),
        Cache("Cookie:user@site.com/", "user@site[1].txt", -1, 120, 1),
        Cache("Cookie:user@shop.example/cart", "user@shop.example[2].txt", -1, 300, 4),
        Visit("Visited: user@http://example.com/", "Example Domain"),
        Visit("Visited: user@https://wiki.example/Z%C3%BCrich", "Zürich — Wikipedia 🏔"),
        Visit("Visited: user@http://plain.example/", ""),
        Visit("Visited: user@file:///C:/x.txt", ""),
        Visit(":2013011020130111: user@http://daily.example/", "Daily news"),
        Cache("http://long.example/" + std::string(600, 'q') + "?end", "long[1].bin", 3, 7, 9),
    };
    return mix;
}

// Compares what a caller of Add hands in with what a reader gives back. The offset and the type
// are left out because they come from the file and not from the test's entry. EXPECT is used
// throughout, so one run reports each field that differs, with the URL as the trace.
void ExpectSame(const MsieEntry& want, const MsieEntry& got) {
    SCOPED_TRACE(want.url);
    EXPECT_EQ(got.url, want.url);
    EXPECT_FALSE(got.redirect);
    EXPECT_EQ(got.fileName, want.fileName);
    EXPECT_EQ(got.directory, want.directory);
    EXPECT_EQ(got.lastModified, want.lastModified);
    EXPECT_EQ(got.lastAccessed, want.lastAccessed);
    EXPECT_EQ(got.expires, want.expires);
    EXPECT_EQ(got.fileSize, want.fileSize);
    EXPECT_EQ(got.hits, want.hits);
    EXPECT_EQ(got.title, want.title);
}

// Opens a file that should be valid. A failure is recorded but does not stop the test, so the
// result can be null and callers need their own check before they use it. The returned object
// keeps the file locked: opening the same path a second time in this process, while the first
// object still holds it, would wait for ever.
std::unique_ptr<MsieCacheFile> OpenOk(const std::string& path) {
    // Starts as Failed, so an Open that returned without setting the status would not pass for a
    // success.
    Status status = Status::Failed;
    std::string problem;
    auto file = MsieCacheFile::Open(path, status, problem);
    EXPECT_EQ(status, Status::Ok) << problem;
    // The pointer and the status have to agree: an object exactly when the status is Ok.
    EXPECT_EQ(file != nullptr, status == Status::Ok);
    return file;
}

// Entries are added in the given order to an empty table, so entry i lands in slot i of the first
// table; the wiping test computes slot addresses from that. The file is closed on return. A fatal
// ASSERT in here ends just this helper and not the calling test, which then goes on and fails at
// its own next check.
void CreateWith(const std::string& path, const std::vector<MsieEntry>& entries) {
    std::string problem;
    ASSERT_TRUE(MsieCacheFile::Create(path, kDirectories, problem)) << problem;
    auto file = OpenOk(path);
    ASSERT_TRUE(file);
    for (const auto& e : entries)
        ASSERT_TRUE(file->Add(e, problem)) << e.url << ": " << problem;
}

// Reads four bytes, lowest first: the loop starts at the last byte and shifts, so 00 40 00 00
// gives 0, 0, 0x40 and at last 0x4000. The cast to uint8_t matters where char is signed, since a
// byte such as 0x90 would otherwise spread ones over the upper bits. There is no bounds check, so
// at + 3 must lie inside the string.
std::uint32_t Get32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The counterpart of Get32, lowest byte first: 0x4010 is stored as 10 40 00 00. It overwrites in
// place and never lengthens the string, so the four bytes must exist already.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// The header's count of used blocks against the bitmap's bits.
void ExpectCountMatchesBitmap(const std::string& bytes) {
    // The header states the number of blocks at 36 and the number in use at 40, while the bitmap
    // starts at 0x250 with the lowest bit first. Block 10, for example, is bit 2 of the byte at
    // 0x251. Bits past the stated total are not counted.
    const std::uint32_t total = Get32(bytes, 36);
    std::uint32_t set = 0;
    for (std::uint32_t b = 0; b < total; ++b)
        set += static_cast<std::uint8_t>(bytes[0x250 + b / 8]) >> (b % 8) & 1;
    EXPECT_EQ(Get32(bytes, 40), set);
}

// UTF-16LE by the C library's converter, not the one under test.
std::string Utf16(const std::string& utf8) {
    // iconv_open takes the target encoding first. Naming the byte order in UTF-16LE keeps a byte
    // order mark out of the result; with one in front, the search for a title in the file's bytes
    // would never match.
    const iconv_t convert = ::iconv_open("UTF-16LE", "UTF-8");
    EXPECT_NE(convert, reinterpret_cast<iconv_t>(-1));
    std::string in = utf8;
    // Four bytes for each input byte are ample, as a UTF-8 byte yields at most two bytes of
    // UTF-16: one ASCII byte becomes two, and a four-byte character becomes a surrogate pair of
    // four.
    std::string out(utf8.size() * 4 + 4, '\0');
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size();
    std::size_t room = out.size();
    EXPECT_NE(::iconv(convert, &from, &left, &to, &room), static_cast<std::size_t>(-1));
    ::iconv_close(convert);
    // iconv counts room down as it writes, so the difference is the length used. "Example Domain"
    // has 14 characters: 60 bytes are set aside, 32 are left over and 28 remain in the result. No
    // terminator is added, so the text can be searched for inside a longer run.
    out.resize(out.size() - room);
    return out;
}

// --- the libmsiecf tools, an independent reader of the format -------------------------------

bool HaveTools() {
    // Looks through the folders on PATH itself instead of starting a tool to see whether it fails;
    // access() answers 0 when the file may be executed. An unset PATH is treated as an empty list,
    // which gives false.
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    int found = 0;
    for (std::string folder; std::getline(folders, folder, ':');)
        for (const char* tool : {"msiecfinfo", "msiecfexport"})
            found += ::access((folder + "/" + tool).c_str(), X_OK) == 0;
    return found >= 2;
}

// GTEST_SKIP returns from the function it stands in, so this belongs in the body of a test and not
// in a helper, where only the helper would end. The macro leaves off the closing semicolon for the
// caller to write.
#define REQUIRE_TOOLS()                                                                            \
    if (!HaveTools())                                                                              \
    GTEST_SKIP() << "msiecfinfo and msiecfexport (libmsiecf-utils) are not installed"

// An exit code of -1 means that the pipe or the tool could not be started, or that the tool was
// ended by a signal, so a comparison with 0 fails for these cases too.
struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// Runs a tool straight, without a shell, its output and errors read together.
ToolRun RunTool(const std::vector<std::string>& arguments) {
    // The argument list must not be empty, because its first element names the program, which
    // posix_spawnp looks up on PATH. Problems are reported through the exit code of -1 and not as
    // a test failure; callers compare it with 0 and print the output.
    ToolRun run;
    // Both pipe ends are closed on exec, so the tool inherits neither of them directly. The copies
    // that the file actions place on descriptors 1 and 2 do not carry that flag and are the ones
    // the tool writes to.
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    // posix_spawnp wants a null-terminated array of plain char pointers, hence the const_cast. The
    // pointers refer to the strings in arguments, which outlive the call.
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The return value is an error number, with 0 for success. After a failure pid names no child,
    // which is why the wait below looks at this value first.
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent has closed its own copy of the writing end by now; with that still open, read
    // would never report the end of the output. Reading also has to come before waiting: a tool
    // that prints more than the pipe holds would block, and a parent sitting in waitpid would
    // never drain it.
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    // An exit code is taken only from a tool that ended by itself. One killed by a signal leaves
    // the -1 in place.
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

// What msiecfexport printed, sorted into items the file lists and items the tool dug out of space
// that is no longer in use. Multisets keep repeats, so a URL exported twice does not compare equal
// to the expected list with it once.
struct Exported {
    std::multiset<std::string> locations, fileNames;
    std::multiset<std::string> recoveredLocations, recoveredFileNames;
};

// With recover set, the tool is asked for recovered items as well, and the line announcing them
// switches the sets that later lines go into. Without it the two recovered sets stay empty
// whatever the file holds, so a test that wants to prove nothing can be recovered must pass true.
Exported Export(const std::string& path, bool recover) {
    const ToolRun run =
        recover ? RunTool({"msiecfexport", "-m", "all", path}) : RunTool({"msiecfexport", path});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    Exported out;
    bool recovered = false;
    std::stringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Exporting recovered items"))
            recovered = true;
        const auto colon = line.find(": ");
        if (colon == std::string::npos)
            continue;
        const std::string value = line.substr(colon + 2);
        if (line.starts_with("Location\t"))
            (recovered ? out.recoveredLocations : out.locations).insert(value);
        else if (line.starts_with("Filename\t"))
            (recovered ? out.recoveredFileNames : out.fileNames).insert(value);
    }
    return out;
}

// msiecfinfo opens the file without error; returns the number of items it counts.
long InfoItems(const std::string& path) {
    // Finds the label in the output, then the next colon, and lets strtol skip the blanks and stop
    // after the digits. When the label is missing the result is -1, which no valid file gives; the
    // test of killed writers checks for that with a comparison against 0.
    const ToolRun run = RunTool({"msiecfinfo", path});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const auto at = run.output.find("Number of items");
    if (at == std::string::npos)
        return -1;
    return std::strtol(run.output.c_str() + run.output.find(':', at) + 1, nullptr, 10);
}

// Gives the expected side for the sets that Export fills, so the order of entries does not matter
// but their number does.
std::multiset<std::string> UrlsOf(const std::vector<MsieEntry>& entries) {
    std::multiset<std::string> urls;
    for (const auto& e : entries)
        urls.insert(e.url);
    return urls;
}

// Entries without a file name, such as visits, are left out, because the comparison expects no
// Filename value for them from the tool.
std::multiset<std::string> FileNamesOf(const std::vector<MsieEntry>& entries) {
    std::multiset<std::string> names;
    for (const auto& e : entries)
        if (!e.fileName.empty())
            names.insert(e.fileName);
    return names;
}

// --- reading back what was added ----------------------------------------------------------

TEST(MsieCacheFile, AMixOfEntriesReadsBackWholeHereAndInTheIndependentReader) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir / "index.dat";
    CreateWith(path, Mix());

    // CreateWith has closed its object, so this one starts from the bytes on disk and not from
    // what the writer still had in memory.
    auto file = OpenOk(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Directories(), kDirectories);
    const auto entries = file->Entries();
    ASSERT_EQ(entries.size(), Mix().size());
    // Added into an empty table, they come back in the order they went in.
    std::set<std::uint32_t> offsets;
    // Two ways of reading are set against each other: the listing gives entry i, and the lookup by
    // its URL must end at the same record offset.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ExpectSame(Mix()[i], entries[i]);
        offsets.insert(entries[i].offset);
        MsieEntry found;
        ASSERT_TRUE(file->Find(Mix()[i].url, found));
        EXPECT_EQ(found.offset, entries[i].offset);
    }
    // A set drops repeats, so equal sizes prove that no two entries share a record.
    EXPECT_EQ(offsets.size(), entries.size());
    MsieEntry none;
    // The URL of the first entry with its last letter cut off: a lookup has to compare whole URLs
    // and not accept one that merely begins with the text asked for.
    EXPECT_FALSE(file->Find("http://www.example.com/logo.pn", none));
    file.reset();

    EXPECT_EQ(InfoItems(path), static_cast<long>(Mix().size()));
    // Nothing has been deleted in this file, so the recovering mode must find the same entries as
    // the plain one and nothing besides.
    const Exported exported = Export(path, true);
    EXPECT_EQ(exported.locations, UrlsOf(Mix()));
    EXPECT_EQ(exported.fileNames, FileNamesOf(Mix()));
    EXPECT_TRUE(exported.recoveredLocations.empty());
    ExpectCountMatchesBitmap(ReadFile(path));
    // The directory index as the reader names it, the cookie's "beside the file" included.
    const std::string plain = RunTool({"msiecfexport", path}).output;
    // Entry 1 of the mix lies in folder 1, which is Q1W2E3R4; the tool prints the index and the
    // name together, so this checks both the folder byte in the record and the name table in the
    // header.
    EXPECT_NE(plain.find("(0x01)(Q1W2E3R4)"), std::string::npos) << plain;
}

TEST(MsieCacheFile, AddingAUrlAgainReplacesItsEntry) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir / "index.dat";
    CreateWith(path, Mix());
    auto file = OpenOk(path);
    ASSERT_TRUE(file);

    // One replacement: the entry added under a URL that the file already holds.
    struct Case {
        MsieEntry replacement;
        std::string oldFileName; // must be gone from the bytes afterwards, when set
    };
    // The three cases change a record in different ways: the page moves from folder 0 to folder 2
    // with another name, size and hit count, a title gives way to one of another length, and a
    // visit that had no title gains one and so needs more data in its record.
    const std::vector<Case> cases = {
        {Cache(Mix()[0].url, "logo[2].png", 2, 5, 8), Mix()[0].fileName},
        {Visit(Mix()[5].url, "Another title"), ""},
        {Visit(Mix()[7].url, "A title where there was none"), ""},
    };
    std::string problem;
    for (const auto& c : cases) {
        ASSERT_TRUE(file->Add(c.replacement, problem)) << problem;
        MsieEntry got;
        ASSERT_TRUE(file->Find(c.replacement.url, got));
        ExpectSame(c.replacement, got);
    }
    // The number of entries is unchanged, so each Add took the place of the old entry and did not
    // put a second one beside it.
    const auto entries = file->Entries();
    EXPECT_EQ(entries.size(), Mix().size());
    file.reset();

    // The old title and the old file name must be gone from the raw bytes, not just out of reach.
    // The title is searched for as UTF-16, the form it is stored in, while names and URLs are
    // stored as plain bytes.
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.find(Utf16("Example Domain")), std::string::npos);
    EXPECT_EQ(bytes.find("logo[1].png"), std::string::npos);
    ExpectCountMatchesBitmap(bytes);
    EXPECT_EQ(Export(path, false).locations, UrlsOf(Mix()));
    // The same comparison once more from a fresh object, since the one above may have answered
    // from memory.
    auto reopened = OpenOk(path);
    ASSERT_TRUE(reopened);
    for (const auto& c : cases) {
        MsieEntry got;
        ASSERT_TRUE(reopened->Find(c.replacement.url, got));
        ExpectSame(c.replacement, got);
    }
}

// --- removing ------------------------------------------------------------------------------

TEST(MsieCacheFile, RemovedEntriesLeaveNoTraceForReadersRecoveryOrAByteSearch) {
    REQUIRE_TOOLS();
    // The index of each entry in the mix, for the case that empties the file.
    std::vector<std::size_t> all(Mix().size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const std::vector<std::pair<const char*, std::vector<std::size_t>>> cases = {
        {"nothing", {}},
        {"one cache entry", {0}},
        {"a cookie and a titled visit", {3, 6}},
        {"one of every kind, the long URL included", {1, 4, 5, 8, 9, 10}},
        {"everything", all},
    };
    // Each case starts from a new file, so the removals of one do not affect the free blocks or
    // the counts that the next one sees.
    for (const auto& [name, removed] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir / "index.dat";
        CreateWith(path, Mix());
        auto file = OpenOk(path);
        ASSERT_TRUE(file);
        std::string problem;
        std::vector<MsieEntry> kept;
        for (std::size_t i = 0; i < Mix().size(); ++i) {
            // Entries not named in the case are collected in their original order. This list is
            // the expected result for the listing, the tools, the byte search and the folder
            // counts below.
            if (std::find(removed.begin(), removed.end(), i) == removed.end()) {
                kept.push_back(Mix()[i]);
                continue;
            }
            // Remove works on record offsets and not on URLs, so the lookup comes first and
            // supplies the offset.
            MsieEntry entry;
            ASSERT_TRUE(file->Find(Mix()[i].url, entry));
            ASSERT_TRUE(file->Remove(entry.offset, problem)) << problem;
            EXPECT_FALSE(file->Find(Mix()[i].url, entry));
            // A second removal finds nothing there and writes nothing.
            const std::string before = ReadFile(path);
            EXPECT_FALSE(file->Remove(entry.offset, problem));
            EXPECT_EQ(ReadFile(path), before);
        }
        // The remaining entries are compared position by position: a removal must leave the others
        // in their slots and in their order.
        const auto entries = file->Entries();
        ASSERT_EQ(entries.size(), kept.size());
        for (std::size_t i = 0; i < kept.size(); ++i)
            ExpectSame(kept[i], entries[i]);
        ASSERT_TRUE(file->Flush(problem)) << problem;
        file.reset();

        // Asks for recovered items as well: a record that was only unlinked, with its bytes left
        // in free blocks, would turn up in the recovered sets here.
        const Exported exported = Export(path, true);
        EXPECT_EQ(exported.locations, UrlsOf(kept));
        EXPECT_EQ(exported.fileNames, FileNamesOf(kept));
        EXPECT_TRUE(exported.recoveredLocations.empty());
        EXPECT_TRUE(exported.recoveredFileNames.empty());
        EXPECT_EQ(InfoItems(path), static_cast<long>(kept.size()));

        // A plain search of the whole file for the text of removed entries. It depends on the mix
        // having no URL or name that is part of another one, as otherwise a kept entry would make
        // a removed one appear to be still there.
        const std::string bytes = ReadFile(path);
        for (const std::size_t i : removed) {
            const MsieEntry& gone = Mix()[i];
            EXPECT_EQ(bytes.find(gone.url), std::string::npos) << gone.url;
            if (!gone.fileName.empty()) {
                EXPECT_EQ(bytes.find(gone.fileName), std::string::npos) << gone.fileName;
            }
        }
        // Titles are kept as UTF-16: gone with their entries, there with the rest.
        for (std::size_t i = 0; i < Mix().size(); ++i) {
            if (Mix()[i].title.empty())
                continue;
            // Checked in both directions with one comparison: a title must be missing when its
            // entry was removed and present when the entry was kept, so wiping too much fails as
            // well as wiping too little.
            const bool gone = std::find(removed.begin(), removed.end(), i) != removed.end();
            EXPECT_EQ(bytes.find(Utf16(Mix()[i].title)) == std::string::npos, gone)
                << Mix()[i].title;
        }
        ExpectCountMatchesBitmap(bytes);
        // The directories count their files, and nothing else.
        for (std::size_t d = 0; d < kDirectories.size(); ++d) {
            // Folder d keeps its file count at 76 + 12 * d, so folder 2 has it at 100. Cookies and
            // visits have folder -1 and match none of them. After removing entry 0 alone, the
            // counts expected are 0, 1, 1 and 1.
            const auto files = std::count_if(kept.begin(), kept.end(), [&](const MsieEntry& e) {
                return e.directory == static_cast<int>(d);
            });
            EXPECT_EQ(Get32(bytes, 76 + d * 12), static_cast<std::uint32_t>(files));
        }
    }
}

// Records an older deletion left in free blocks: the slot and the bitmap bits cleared by hand,
// the bytes left as they were.
// Left by an earlier deletion that only unlinked (slot and bitmap bits freed), or by a removal
// stopped right after its slot was freed (the blocks still marked used, reached by nothing).
TEST(MsieCacheFile, WipingFreeBlocksTakesRecordsLeftByEarlierDeletions) {
    REQUIRE_TOOLS();
    // The entries to unlink by hand, and how far the unlinking goes: with slotOnly just the slot
    // is cleared, otherwise the bitmap and the count of used blocks are brought into line too.
    struct Case {
        const char* name;
        std::vector<std::size_t> left;
        bool slotOnly;
    };
    const std::vector<Case> cases = {
        {"one cache entry", {0}, false},
        {"a cookie, a titled visit and the long URL", {3, 6, 10}, false},
        {"a removal stopped after its slot", {0}, true},
        {"three removals stopped after their slots", {3, 6, 10}, true},
    };
    for (const auto& [name, left, slotOnly] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir / "index.dat";
        CreateWith(path, Mix());
        std::string bytes = ReadFile(path);
        std::vector<MsieEntry> live;
        for (std::size_t i = 0; i < Mix().size(); ++i) {
            if (std::find(left.begin(), left.end(), i) == left.end()) {
                live.push_back(Mix()[i]);
                continue;
            }
            // Entries went in one slot after the other, from the table's first slot on.
            const std::size_t slot = 0x4000 + 16 + 8 * i;
            const std::uint32_t record = Get32(bytes, slot + 4);
            // Confirms the assumption about slot order before anything is patched; a wrong address
            // would otherwise damage some other part of the file and lead the test astray.
            ASSERT_EQ(bytes.compare(record, 4, "URL "), 0);
            // Both words receive the marker of an unused slot in files with Windows' signature.
            // From here on nothing leads to the record, though its bytes are untouched.
            Put32(bytes, slot, 0x0badf00d);
            Put32(bytes, slot + 4, 0x0badf00d);
            if (slotOnly)
                continue;
            // The record's second field is its length in blocks of 128 bytes, and blocks are
            // numbered from 0x4000. A record at 0x5000 would start at block 32, whose bit is the
            // lowest one of the byte at 0x254.
            const std::uint32_t blocks = Get32(bytes, record + 4);
            for (std::uint32_t b = (record - 0x4000) / 128; b < (record - 0x4000) / 128 + blocks;
                 ++b)
                bytes[0x250 + b / 8] = static_cast<char>(bytes[0x250 + b / 8] & ~(1 << (b % 8)));
            // The count of used blocks has to fall with the bits, so that the file is consistent
            // and differs from a clean one only in the stale bytes.
            Put32(bytes, 40, Get32(bytes, 40) - blocks);
        }
        WriteFile(path, bytes);
        // The leftovers are there for a byte search, and for a recovering reader where their
        // blocks are free: what the wipe has to take away.
        for (const std::size_t i : left)
            EXPECT_NE(bytes.find(Mix()[i].url), std::string::npos);
        // The recovering reader looks in blocks marked free, so the leftovers of the slotOnly
        // cases are not expected from it; for those the byte search above is the evidence that
        // they exist.
        if (!slotOnly) {
            EXPECT_EQ(Export(path, true).recoveredLocations.size(), left.size());
        }

        auto file = OpenOk(path);
        ASSERT_TRUE(file);
        std::string problem;
        ASSERT_TRUE(file->WipeFreeBlocks(problem)) << problem;
        // Kept for the checks that follow: it serves as the reference for the second wipe and as
        // the text searched for traces.
        const std::string wiped = ReadFile(path);
        ASSERT_TRUE(file->WipeFreeBlocks(problem)) << problem;
        EXPECT_EQ(ReadFile(path), wiped); // nothing left to wipe the second time
        // A wipe must not touch records still in use, so the entries that were never unlinked have
        // to come back whole and in order.
        const auto entries = file->Entries();
        ASSERT_EQ(entries.size(), live.size());
        for (std::size_t i = 0; i < live.size(); ++i)
            ExpectSame(live[i], entries[i]);
        file.reset();

        const Exported exported = Export(path, true);
        EXPECT_TRUE(exported.recoveredLocations.empty());
        EXPECT_TRUE(exported.recoveredFileNames.empty());
        EXPECT_EQ(exported.locations, UrlsOf(live));
        for (const std::size_t i : left) {
            EXPECT_EQ(wiped.find(Mix()[i].url), std::string::npos);
            if (!Mix()[i].fileName.empty()) {
                EXPECT_EQ(wiped.find(Mix()[i].fileName), std::string::npos);
            }
        }
        // Entry 6 is the titled visit used in two of the cases. Its title must be gone exactly
        // when the entry was among those left behind, and still be there in the other cases.
        EXPECT_EQ(wiped.find(Utf16(Mix()[6].title)) == std::string::npos,
                  std::find(left.begin(), left.end(), 6) != left.end());
        // This covers the slotOnly cases too: blocks marked used but reached by nothing have to be
        // given back in the bitmap and in the count alike.
        ExpectCountMatchesBitmap(wiped);
    }
}

// --- files that cannot be trusted ----------------------------------------------------------

struct Damage {
    // One way to spoil a valid file, and the status Open must answer with. The function changes
    // the bytes in place and is free to shorten them.
    const char* name;
    Status expected;
    std::function<void(std::string&)> apply;
};

// A signature as it fills the header's first 28 bytes, NULs after the text.
std::string Signature28(const std::string& text) {
    // The text may have at most 28 characters, as the subtraction is unsigned and would wrap to a
    // huge length. Both signatures the tests accept have 27, which leaves one NUL.
    return text + std::string(28 - text.size(), '\0');
}

// The first record's place: the first slot of the first table holds the first entry added.
constexpr std::size_t kSlot = 0x4000 + 16;

// The list of damages applied to a file made from the mix, each to its own copy. Some address
// fixed header fields, others go through the first slot to the first record, so they depend on
// entry 0 having been added first.
std::vector<Damage> Damages() {
    auto record = [](const std::string& b) { return Get32(b, kSlot + 4); };
    // The statuses draw a line: a signature that is no known form at all gives NotIndexDat, a
    // known prefix followed by another numeric version gives UnknownVersion, and a good signature
    // over a broken structure gives Damaged. Among the structural cases, the looping chain points
    // the first table's next field, at 0x4008, back to 0x4000, and the last case copies slot 0
    // over slot 1.
    return {
        {"empty", Status::NotIndexDat, [](std::string& b) { b.clear(); }},
        {"cut inside the signature", Status::NotIndexDat, [](std::string& b) { b.resize(10); }},
        {"cut inside the header", Status::Damaged, [](std::string& b) { b.resize(0x3000); }},
        {"cut inside the blocks", Status::Damaged,
         [](std::string& b) { b.resize(b.size() - 128); }},
        {"garbage", Status::NotIndexDat,
         [](std::string& b) {
             // The fixed seed gives the same garbage in each run. The signature is overwritten
             // along with the rest, which is why the file counts as no index.dat and not as a
             // damaged one.
             std::mt19937 random(7);
             for (char& c : b)
                 c = static_cast<char>(random());
         }},
        {"another signature", Status::NotIndexDat, [](std::string& b) { b[10] = 'K'; }},
        {"version 4.7", Status::UnknownVersion, [](std::string& b) { b.replace(24, 3, "4.7"); }},
        {"Wine's prefix with another version", Status::UnknownVersion,
         [](std::string& b) { b.replace(0, 28, Signature28("WINE URLCache Ver 9.9")); }},
        {"Wine's older version", Status::UnknownVersion,
         [](std::string& b) { b.replace(0, 28, Signature28("WINE URLCache Ver 0.2005001")); }},
        {"Wine's signature without its NUL", Status::NotIndexDat,
         [](std::string& b) { b.replace(0, 28, "WINE URLCache Ver 0.20120010"); }},
        {"Wine's prefix with a word for a version", Status::NotIndexDat,
         [](std::string& b) { b.replace(0, 28, Signature28("WINE URLCache Ver latest")); }},
        {"Wine's signature in lower case", Status::NotIndexDat,
         [](std::string& b) { b.replace(0, 28, Signature28("wine urlcache ver 0.2012001")); }},
        {"Windows' prefix with Wine's version", Status::NotIndexDat,
         [](std::string& b) { b.replace(0, 28, "Client UrlCache MMF Ver 0.20"); }},
        {"stated size past the end", Status::Damaged,
         [](std::string& b) { Put32(b, 28, static_cast<std::uint32_t>(b.size()) + 128); }},
        {"block count past the end", Status::Damaged,
         [](std::string& b) { Put32(b, 36, Get32(b, 36) + 1); }},
        {"more used blocks than blocks", Status::Damaged,
         [](std::string& b) { Put32(b, 40, Get32(b, 36) + 1); }},
        {"directory table too long", Status::Damaged, [](std::string& b) { Put32(b, 72, 33); }},
        {"hash table past the end", Status::Damaged,
         [](std::string& b) { Put32(b, 32, static_cast<std::uint32_t>(b.size()) + 0x1000); }},
        {"hash table off a block boundary", Status::Damaged,
         [](std::string& b) { Put32(b, 32, 0x4010); }},
        {"hash table without its signature", Status::Damaged,
         [](std::string& b) { b[0x4000] = 'X'; }},
        {"hash chain looping on itself", Status::Damaged,
         [](std::string& b) { Put32(b, 0x4008, 0x4000); }},
        {"hash table in free blocks", Status::Damaged, [](std::string& b) { b[0x250] = 0; }},
        {"record past the end", Status::Damaged,
         [](std::string& b) { Put32(b, kSlot + 4, static_cast<std::uint32_t>(b.size()) + 512); }},
        {"record inside the header", Status::Damaged,
         [](std::string& b) { Put32(b, kSlot + 4, 0x200); }},
        {"record inside the hash table", Status::Damaged,
         [](std::string& b) { Put32(b, kSlot + 4, 0x4080); }},
        {"record off a block boundary", Status::Damaged,
         [&](std::string& b) { Put32(b, kSlot + 4, record(b) + 8); }},
        {"record longer than the file", Status::Damaged,
         [&](std::string& b) { Put32(b, record(b) + 4, 0x10000); }},
        {"record of no blocks", Status::Damaged,
         [&](std::string& b) { Put32(b, record(b) + 4, 0); }},
        {"record of an unknown kind", Status::Damaged,
         [&](std::string& b) { b.replace(record(b), 4, "ABCD"); }},
        {"URL outside its record", Status::Damaged,
         [&](std::string& b) { Put32(b, record(b) + 52, 0xffff); }},
        {"URL without its end", Status::Damaged,
         [&](std::string& b) {
             const std::uint32_t at = record(b);
             // Overwrites everything from the start of the URL text, 104 bytes into the record, up
             // to the record's last byte, so that no terminating NUL is left inside it. With a
             // length of two blocks that is bytes 104 to 255. The length field itself lies before
             // the filled range and stays valid.
             std::fill(b.begin() + at + 104, b.begin() + at + 128 * Get32(b, at + 4), 'A');
         }},
        {"file name outside its record", Status::Damaged,
         [&](std::string& b) { Put32(b, record(b) + 60, 0x7fffffff); }},
        {"data outside its record", Status::Damaged,
         [&](std::string& b) {
             // The start of the data is a valid place inside the record and just the length runs
             // past it, so checking the start alone would not be enough to notice this damage.
             Put32(b, record(b) + 68, 104);
             Put32(b, record(b) + 72, 0x10000);
         }},
        {"record in free blocks", Status::Damaged,
         [&](std::string& b) {
             // Clears the bit of the record's first block while the slot still names the record,
             // so the bitmap and the hash table contradict each other.
             const std::uint32_t block = (record(b) - 0x4000) / 128;
             b[0x250 + block / 8] = static_cast<char>(b[0x250 + block / 8] & ~(1 << (block % 8)));
         }},
        {"two slots naming one record", Status::Damaged,
         [](std::string& b) { b.replace(kSlot + 8, 8, b.substr(kSlot, 8)); }},
    };
}

TEST(MsieCacheFile, FilesThatCannotBeTrustedAreNamedAndLeftUntouched) {
    TempDir dir;
    const std::string valid = dir / "valid.dat";
    CreateWith(valid, Mix());
    // The valid file is read once; each round damages a fresh copy of these bytes, so damages
    // never add up.
    const std::string good = ReadFile(valid);
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        std::string bytes = good;
        damage.apply(bytes);
        const std::string path = dir / "index.dat";
        WriteFile(path, bytes);
        // No damage in the list expects Ok, so starting from it exposes an Open that fails without
        // setting a status.
        Status status = Status::Ok;
        std::string problem;
        const auto file = MsieCacheFile::Open(path, status, problem);
        EXPECT_EQ(status, damage.expected) << problem;
        EXPECT_EQ(file, nullptr);
        EXPECT_FALSE(problem.empty());
        // Opening a file that is refused must not repair or rewrite anything in it.
        EXPECT_EQ(ReadFile(path), bytes);
    }
}

TEST(MsieCacheFile, OnlyARegularFileUnderItsOwnNameIsOpened) {
    TempDir dir;
    const std::string valid = dir / "valid.dat";
    CreateWith(valid, {Mix()[0]});
    fs::create_symlink(valid, dir / "link.dat");
    fs::create_directory(dir / "folder.dat");
    // The link leads to a file that is itself valid and opens in the last case, so its refusal is
    // due to the link alone. A missing file gets a status of its own, apart from the general
    // failure.
    const std::vector<std::pair<std::string, Status>> cases = {
        {dir / "missing.dat", Status::Missing},
        {dir / "link.dat", Status::Failed},
        {dir / "folder.dat", Status::Failed},
        {valid, Status::Ok},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        // None of the four cases expects Damaged, so a status left unset shows up.
        Status status = Status::Damaged;
        std::string problem;
        const auto file = MsieCacheFile::Open(path, status, problem);
        EXPECT_EQ(status, expected) << problem;
        EXPECT_EQ(file != nullptr, expected == Status::Ok);
        // The message belongs to failures: it has to be empty after a successful opening and
        // filled in otherwise.
        EXPECT_EQ(problem.empty(), expected == Status::Ok);
    }
}

// Random damage to a valid file never crashes a reader or a writer: the file opens as Ok, and
// then every change keeps it Ok, or it does not open and is left as it was.
TEST(MsieCacheFile, RandomDamageGivesAStatusNeverACrash) {
    TempDir dir;
    const std::string valid = dir / "valid.dat";
    CreateWith(valid, Mix());
    const std::string good = ReadFile(valid);
    const std::string path = dir / "index.dat";
    // A constant seed, and a generator whose sequence the C++ standard fixes, make each round
    // repeatable: the round number in the trace is enough to reproduce a failure.
    std::mt19937 random(20240611);
    // Values likely to pass one check and trip the next: zero and one, the largest number, the
    // first table's place, a place inside that table, the unused marker, the size of a block and
    // the length of the file.
    const std::vector<std::uint32_t> telling = {
        0,      1,          0xffffffff, 0x4000,
        0x4080, 0x0badf00d, 0x80,       static_cast<std::uint32_t>(good.size())};
    // Counts how often each status came up. The checks at the end need it, because a run in which
    // no damaged file opened, or none was refused, would prove little.
    std::map<Status, int> seen;
    for (int round = 0; round < 600; ++round) {
        SCOPED_TRACE(round);
        std::string bytes = good;
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i) {
            // Mostly where the structure is: header, bitmap, hash table, the first records.
            const std::size_t at = random() % 2 ? random() % 0x300 : 0x4000 + random() % 0x2000;
            // One change is either a single random byte or a whole telling value. The value is put
            // at the offset rounded down to a multiple of four, so 0x4007 becomes 0x4004 and the
            // value falls on a field and not across two.
            if (random() % 2)
                bytes[at] = static_cast<char>(random());
            else
                Put32(bytes, at & ~std::size_t{3}, telling[random() % telling.size()]);
        }
        WriteFile(path, bytes);
        Status status = Status::Failed;
        std::string problem;
        auto file = MsieCacheFile::Open(path, status, problem);
        ++seen[status];
        // The file was refused: the status must say so and the bytes must be as written. There is
        // nothing more to try in this round.
        if (!file) {
            EXPECT_NE(status, Status::Ok);
            EXPECT_EQ(ReadFile(path), bytes);
            continue;
        }
        // Whatever Open lets through must be consistent, so each entry it lists has to be found by
        // its URL as well.
        const auto entries = file->Entries();
        for (const auto& e : entries) {
            MsieEntry found;
            EXPECT_TRUE(file->Find(e.url, found)) << e.url;
        }
        // The damage may have left no entry in reach, and then there is nothing to remove; the
        // addition and the wipe below are tried in any case.
        if (!entries.empty()) {
            EXPECT_TRUE(file->Remove(entries.front().offset, problem)) << problem;
        }
        // The damage may have shortened the directory table: the new entry names one still there.
        MsieEntry fresh = Mix()[static_cast<std::size_t>(round) % Mix().size()];
        // The size is cast to int because directory is signed: compared as unsigned, the -1 of a
        // cookie or a visit would look like a huge index and be taken for one out of range.
        if (fresh.directory >= static_cast<int>(file->Directories().size()))
            fresh.directory = -1;
        EXPECT_TRUE(file->Add(fresh, problem)) << problem;
        EXPECT_TRUE(file->WipeFreeBlocks(problem)) << problem;
        file.reset();
        // After the changes the file must open as Ok again, from disk, with the new entry in it.
        // When it does not, the loop ends here, as there is no object to go on with.
        auto again = OpenOk(path);
        if (!again)
            break;
        MsieEntry added;
        EXPECT_TRUE(again->Find(fresh.url, added));
        EXPECT_EQ(added.directory, fresh.directory);
        // Stops at the first round that fails, so the report is not buried under repeated failures
        // from later rounds.
        if (HasFailure())
            break;
    }
    // The damage reached both sides of the check.
    EXPECT_GT(seen[Status::Ok], 0);
    EXPECT_GT(seen[Status::Damaged], 0);
}

// --- a writer killed at any moment ---------------------------------------------------------

// The pool the killed writer adds from: every kind of entry, of several sizes.
MsieEntry Pooled(int i) {
    // Everything in the entry follows from the number, so the killed child and the checking parent
    // build identical entries without exchanging anything. Number 4 gives a cached page: 240
    // letters of padding after site4.example/, file page4[1].htm in folder 0, size 52 and 4 hits.
    // The padding of 0 to 360 letters makes records of different lengths, so blocks freed by one
    // do not always suit the next.
    const std::string site = "site" + std::to_string(i) + ".example/";
    const std::string padding(static_cast<std::size_t>(i % 7) * 60, 'p');
    switch (i % 3) {
    case 0:
        return Visit("Visited: user@http://" + site + padding, "Title " + std::to_string(i));
    case 1:
        return Cache("http://" + site + padding, "page" + std::to_string(i) + "[1].htm", i % 4,
                     static_cast<std::uint32_t>(i) * 13, static_cast<std::uint32_t>(i % 5));
    default:
        return Cache("Cookie:user@" + site + padding, "user@site" + std::to_string(i) + "[1].txt",
                     -1, static_cast<std::uint32_t>(i), 1);
    }
}

// The body of the child process: it opens the file and changes it until it is killed. It leaves
// through _exit and never returns, because the child is a copy of the test program and must not
// run the rest of the test or the exit handlers. The codes 3, 4 and 5 stand for a failed opening,
// a failed message to the parent and a failed change.
[[noreturn]] void KeepChanging(const std::string& path, int ready, unsigned seed, int pool) {
    Status status = Status::Failed;
    std::string problem;
    auto file = MsieCacheFile::Open(path, status, problem);
    if (!file)
        ::_exit(3);
    // Sent after the file is open, so the parent's delay runs while changes are being made and not
    // while the process is still starting.
    const char byte = 1;
    if (::write(ready, &byte, 1) != 1)
        ::_exit(4);
    // Seeded with the round number: each child takes a different course through the pool, and the
    // same one again in the next run.
    std::mt19937 random(seed);
    for (;;) {
        const MsieEntry entry = Pooled(static_cast<int>(random() % static_cast<unsigned>(pool)));
        // A URL not in the file is added. One that is there is removed in three draws out of ten
        // and otherwise added again, which replaces it. The second draw happens only when the
        // lookup succeeds.
        MsieEntry there;
        // Adds outweigh removals, so the file grows and chains hash tables while it is killed.
        const bool ok = file->Find(entry.url, there) && random() % 10 < 3
                            ? file->Remove(there.offset, problem)
                            : file->Add(entry, problem);
        if (!ok)
            ::_exit(5);
    }
}

TEST(MsieCacheFile, AWriterKilledAtAnyMomentLeavesEachEntryWholeOrGone) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir / "index.dat";
    // The pool has more entries than the 510 slots of one table, so a well-filled file needs a
    // second one.
    constexpr int kPool = 900;
    std::vector<MsieEntry> start;
    for (int i = 0; i < 480; ++i)
        start.push_back(Pooled(i * 3 % kPool));
    CreateWith(path, start);
    // Leads from a URL back to its number, from which Pooled rebuilds the whole entry for the
    // comparison.
    std::map<std::string, int> known;
    for (int i = 0; i < kPool; ++i)
        known[Pooled(i).url] = i;

    // Used for the parent's delays alone; the children have generators of their own.
    std::mt19937 random(99);
    std::size_t most = 0;
    // The file is carried from one round to the next, so each writer opens what the previous kill
    // left behind, and any harm done adds up instead of being thrown away.
    for (int round = 0; round < 100 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // No MsieCacheFile is open in the parent at this point, as the one from the previous round
        // ended with its loop body. An open one would be shared by the fork, and its lock would go
        // on holding while the child waits for it.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // Does not return, so the child never reaches the parent's code below.
            KeepChanging(path, ready[1], static_cast<unsigned>(round), kPool);
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent has closed its writing end, so a child that dies before sending makes read
        // return 0 instead of blocking. The kill follows after a delay of 0 to 1499 microseconds.
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(random() % 1500));
        ::kill(child, SIGKILL);
        // The child must have been ended by the signal. A normal exit means that it gave up by
        // itself, and the status in the message then holds its exit code.
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(started) << "the writer ended before it began";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

        // The independent reader has to accept the file just as the kill left it, before this
        // class has opened it again.
        EXPECT_GE(InfoItems(path), 0);
        auto file = OpenOk(path);
        ASSERT_TRUE(file);
        // Inserting each URL into a set reveals duplicates, which a replacement interrupted
        // between writing the new record and dropping the old one could cause.
        std::set<std::string> urls;
        const auto entries = file->Entries();
        most = std::max(most, entries.size());
        for (const auto& e : entries) {
            // Each entry found must belong to the pool and equal the rebuilt one in full. A record
            // cut off halfway would differ in some field or carry a URL that is not in the pool.
            // Which entries are present is left open, since that depends on the moment of the
            // kill.
            const auto found = known.find(e.url);
            ASSERT_NE(found, known.end()) << "an entry no one added: " << e.url.substr(0, 80);
            ExpectSame(Pooled(found->second), e);
            EXPECT_TRUE(urls.insert(e.url).second) << "twice: " << e.url;
        }
    }
    // Printed for the person reading the log and not checked: it shows how full the file became
    // under the random changes.
    std::cout << "[          ] most entries seen: " << most << std::endl;
}

// --- growth --------------------------------------------------------------------------------

TEST(MsieCacheFile, TwentyThousandEntriesFitAndStayReadable) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir / "index.dat";
    std::string problem;
    ASSERT_TRUE(MsieCacheFile::Create(path, kDirectories, problem)) << problem;
    constexpr int kCount = 20000;
    // The size is the entry's number, and the folder goes round the four, so entries mixed up with
    // each other would differ in more than their names.
    auto entryOf = [](int i) {
        return Cache("http://host" + std::to_string(i) + ".example/p", "p" + std::to_string(i),
                     i % 4, static_cast<std::uint32_t>(i), 1);
    };
    {
        auto file = OpenOk(path);
        ASSERT_TRUE(file);
        // The object lives in a block of its own and is gone before the tool reads the file and
        // before it is opened again below.
        for (int i = 0; i < kCount; ++i)
            ASSERT_TRUE(file->Add(entryOf(i), problem)) << i << ": " << problem;
        ASSERT_TRUE(file->Flush(problem)) << problem;
    }
    EXPECT_EQ(InfoItems(path), kCount);
    const std::string bytes = ReadFile(path);
    ExpectCountMatchesBitmap(bytes);
    // The header's stated size must have kept up with the real length through each growth.
    EXPECT_EQ(Get32(bytes, 28), bytes.size());
    auto file = OpenOk(path);
    ASSERT_TRUE(file);
    const auto entries = file->Entries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kCount));
    std::set<std::string> urls;
    for (const auto& e : entries)
        urls.insert(e.url);
    EXPECT_EQ(urls.size(), static_cast<std::size_t>(kCount));
    // The places where a mistake is likely: the first entry and the last, and the step from one
    // table to the next. A table has 510 slots, so number 509 takes the last slot of the first
    // table and number 510 begins the second.
    for (const int i : {0, 509, 510, 511, 9999, kCount - 1}) {
        MsieEntry found;
        ASSERT_TRUE(file->Find(entryOf(i).url, found)) << i;
        ExpectSame(entryOf(i), found);
    }
}

// A growth stopped between lengthening the file and counting the new blocks leaves a file longer
// than its header says: it opens, and the next growth takes the tail over, whatever it holds.
TEST(MsieCacheFile, AGrowthCutShortIsTakenOverByTheNext) {
    REQUIRE_TOOLS();
    // Both tails are 4096 bytes long. The second begins like a record, so a growth that counted
    // these blocks without clearing them could leave text for a recovering reader to find.
    const std::vector<std::pair<const char*, std::string>> tails = {
        {"zeros", std::string(4096, '\0')},
        {"a stale record", "URL " + std::string(4092, 'z')},
    };
    for (const auto& [name, tail] : tails) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir / "index.dat";
        CreateWith(path, {Mix()[0]});
        // The complete file as its header describes it; the tail is appended without touching the
        // header, just as the interrupted growth would leave it.
        const std::string stated = ReadFile(path);
        WriteFile(path, stated + tail);
        EXPECT_EQ(InfoItems(path), 1);
        auto file = OpenOk(path);
        ASSERT_TRUE(file);
        std::string problem;
        // The expected contents, kept in step with the additions below.
        std::vector<MsieEntry> added = {Mix()[0]};
        // Enough to fill the blocks there are and grow past the tail.
        for (int i = 0; ReadFile(path).size() <= stated.size() + tail.size(); ++i) {
            // No file name and no folder, so each record stays small. The loop reads the file's
            // length before each step, and it ends once the file has grown past the old tail.
            added.push_back(Cache("http://grow" + std::to_string(i) + ".example/", "", -1, 1, 1));
            ASSERT_TRUE(file->Add(added.back(), problem)) << problem;
        }
        file.reset();
        const std::string bytes = ReadFile(path);
        // The stated size and the real one agree again, so the tail has become part of the counted
        // blocks.
        EXPECT_EQ(Get32(bytes, 28), bytes.size());
        // Four letters of the stale tail in a row occur in none of the added entries, so finding
        // them would mean that old bytes survived.
        EXPECT_EQ(bytes.find("zzzz"), std::string::npos);
        ExpectCountMatchesBitmap(bytes);
        EXPECT_EQ(InfoItems(path), static_cast<long>(added.size()));
        EXPECT_EQ(Export(path, true).locations, UrlsOf(added));
    }
}

// --- making a new file ---------------------------------------------------------------------

TEST(MsieCacheFile, CreateMakesAnEmptyFileOrNothing) {
    TempDir dir;
    std::string problem;
    const std::string made = dir / "index.dat";
    ASSERT_TRUE(MsieCacheFile::Create(made, kDirectories, problem)) << problem;
    {
        // The object is confined to this block so that the file is closed before its bytes are
        // examined.
        auto file = OpenOk(made);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->Directories(), kDirectories);
        EXPECT_TRUE(file->Entries().empty());
    }
    ExpectCountMatchesBitmap(ReadFile(made));
    // The rest of this test needs no tools, so only this one check depends on them and the test is
    // not skipped as a whole.
    if (HaveTools()) {
        EXPECT_EQ(InfoItems(made), 0);
    }

    WriteFile(dir / "taken.dat", "someone else's");
    // Reasons to refuse, in order: a file that exists already, another one that exists, names of
    // seven and of nine characters, 33 folders, and a parent folder that is missing. The damage
    // list rejects a folder count of 33 as well, so writer and reader share that limit.
    const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
        {dir / "taken.dat", kDirectories},
        {made, {}},
        {dir / "short.dat", {"SEVEN77"}},
        {dir / "long.dat", {"NINE99999"}},
        {dir / "many.dat", std::vector<std::string>(33, "ABCDEFGH")},
        {dir / "no-folder/index.dat", kDirectories},
    };
    const std::string before = ReadFile(made);
    for (const auto& [path, directories] : refused) {
        SCOPED_TRACE(path);
        // What was there before decides what must be there afterwards: an existing file keeps its
        // bytes, and a missing one must not appear.
        const bool existed = fs::exists(path);
        const std::string old = existed ? ReadFile(path) : "";
        EXPECT_FALSE(MsieCacheFile::Create(path, directories, problem));
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(fs::exists(path), existed);
        if (existed) {
            EXPECT_EQ(ReadFile(path), old);
        }
    }
    EXPECT_EQ(ReadFile(made), before);
    // No temporary file is left behind by a refusal.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& item : fs::directory_iterator(dir.path()))
        ++files;
    // The two are index.dat and taken.dat.
    EXPECT_EQ(files, 2u);
}

// --- files with Wine's signature -----------------------------------------------------------

using Signature = MsieCacheFile::Signature;

const std::string kWineSignature = Signature28("WINE URLCache Ver 0.2012001");
// Both signatures fill the same 28 bytes, so one can be exchanged for the other without moving
// anything else in the file.
const std::string kMsieSignature = Signature28("Client UrlCache MMF Ver 5.2");

// An index.dat that Wine's own wininet wrote (data/README.md says how): three cached pages.
std::string WineWritten() {
    // Appended, not concatenated: g++ 12 takes the temporary's small buffer for the whole text.
    std::string path = NIMBREL_TEST_DATA;
    path += "/wine-cache-index.dat";
    return ReadFile(path);
}

// msiecfexport knows Windows' signature only: it reads a copy under that one, every other byte
// as it is.
std::string AsMsie52(const std::string& path, const TempDir& dir) {
    // Writes a copy into dir and returns its path; a later call for the same folder overwrites it.
    // It also checks that the source carries Wine's signature, so a file that lost it in a change
    // is noticed here.
    std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.substr(0, 28), kWineSignature);
    bytes.replace(0, 28, kMsieSignature);
    const std::string copy = dir / "as-5.2.dat";
    WriteFile(copy, bytes);
    return copy;
}

// Wine's URL hash, from Wine's description: the first character starts all four bytes, each
// offset by its place, then every further character goes through the pad table. The tests check
// it against the slots Wine itself filled, so what they check of our slots rests on Wine's
// placement, not on the code under test.
std::uint32_t WineHash(const std::string& url) {
    static constexpr std::uint8_t kPad[256] = {
        0x01, 0x0e, 0x6e, 0x19, 0x61, 0xae, 0x84, 0x77, 0x8a, 0xaa, 0x7d, 0x76, 0x1b, 0xe9, 0x8c,
        0x33, 0x57, 0xc5, 0xb1, 0x6b, 0xea, 0xa9, 0x38, 0x44, 0x1e, 0x07, 0xad, 0x49, 0xbc, 0x28,
        0x24, 0x41, 0x31, 0xd5, 0x68, 0xbe, 0x39, 0xd3, 0x94, 0xdf, 0x30, 0x73, 0x0f, 0x02, 0x43,
        0xba, 0xd2, 0x1c, 0x0c, 0xb5, 0x67, 0x46, 0x16, 0x3a, 0x4b, 0x4e, 0xb7, 0xa7, 0xee, 0x9d,
        0x7c, 0x93, 0xac, 0x90, 0xb0, 0xa1, 0x8d, 0x56, 0x3c, 0x42, 0x80, 0x53, 0x9c, 0xf1, 0x4f,
        0x2e, 0xa8, 0xc6, 0x29, 0xfe, 0xb2, 0x55, 0xfd, 0xed, 0xfa, 0x9a, 0x85, 0x58, 0x23, 0xce,
        0x5f, 0x74, 0xfc, 0xc0, 0x36, 0xdd, 0x66, 0xda, 0xff, 0xf0, 0x52, 0x6a, 0x9e, 0xc9, 0x3d,
        0x03, 0x59, 0x09, 0x2a, 0x9b, 0x9f, 0x5d, 0xa6, 0x50, 0x32, 0x22, 0xaf, 0xc3, 0x64, 0x63,
        0x1a, 0x96, 0x10, 0x91, 0x04, 0x21, 0x08, 0xbd, 0x79, 0x40, 0x4d, 0x48, 0xd0, 0xf5, 0x82,
        0x7a, 0x8f, 0x37, 0x69, 0x86, 0x1d, 0xa4, 0xb9, 0xc2, 0xc1, 0xef, 0x65, 0xf2, 0x05, 0xab,
        0x7e, 0x0b, 0x4a, 0x3b, 0x89, 0xe4, 0x6c, 0xbf, 0xe8, 0x8b, 0x06, 0x18, 0x51, 0x14, 0x7f,
        0x11, 0x5b, 0x5c, 0xfb, 0x97, 0xe1, 0xcf, 0x15, 0x62, 0x71, 0x70, 0x54, 0xe2, 0x12, 0xd6,
        0xc7, 0xbb, 0x0d, 0x20, 0x5e, 0xdc, 0xe0, 0xd4, 0xf7, 0xcc, 0xc4, 0x2b, 0xf9, 0xec, 0x2d,
        0xf4, 0x6f, 0xb6, 0x99, 0x88, 0x81, 0x5a, 0xd9, 0xca, 0x13, 0xa5, 0xe7, 0x47, 0xe6, 0x8e,
        0x60, 0xe3, 0x3e, 0xb3, 0xf6, 0x72, 0xa2, 0x35, 0xa0, 0xd7, 0xcd, 0xb4, 0x2f, 0x6d, 0x2c,
        0x26, 0x1f, 0x95, 0x87, 0x00, 0xd8, 0x34, 0x3f, 0x17, 0x25, 0x45, 0x27, 0x75, 0x92, 0xb8,
        0xa3, 0xc8, 0xde, 0xeb, 0xf8, 0xf3, 0xdb, 0x0a, 0x98, 0x83, 0x7b, 0xe5, 0xcb, 0x4c, 0x78,
        0xd1,
    };
    // The first character selects four neighbouring entries of the table. For "h", which is 0x68,
    // these are 0x68 to 0x6b. The mask brings sums past 0xff back to the start of the table, which
    // happens for first bytes from 0xfd on.
    std::uint8_t key[4];
    for (int i = 0; i < 4; ++i)
        key[i] = kPad[(static_cast<std::uint8_t>(url[0]) + i) & 0xff];
    // The four bytes develop side by side from the same characters and never mix. Each index is
    // one byte combined with another by exclusive or, so it stays within the 256 entries.
    for (std::size_t c = 1; c < url.size(); ++c)
        for (std::uint8_t& byte : key)
            byte = kPad[byte ^ static_cast<std::uint8_t>(url[c])];
    // The first byte becomes the lowest one. The bucket is the hash modulo 64, so it depends on
    // the low six bits of that byte alone.
    return std::uint32_t{key[0]} | std::uint32_t{key[1]} << 8 | std::uint32_t{key[2]} << 16 |
           std::uint32_t{key[3]} << 24;
}

// A used slot as WineSlots found it, with the URL read from the record it names. Place and URL
// together let the tests say where an entry had to go.
struct WineSlot {
    std::uint32_t table = 0; // its place in the chain
    std::uint32_t index = 0; // the slot's place in its table
    std::string url;
};

// Walks a Wine file's hash tables as Wine reads them, checking what Wine relies on: tables
// numbered in chain order, 448 slots read of each, an unused one marked 3 (or 1, deleted), a used
// one in the bucket of seven its URL's hash names, with that hash as its key, and the 62 slots
// past them as Wine's allocator filled them. Then what Wine checks before it trusts a file at
// all. Returns the used slots.
std::vector<WineSlot> WineSlots(const std::string& bytes) {
    // Failures are recorded and the walk goes on wherever the next read is still inside the
    // string.
    EXPECT_EQ(bytes.substr(0, 28), kWineSignature);
    EXPECT_EQ(Get32(bytes, 28), bytes.size());
    EXPECT_EQ(Get32(bytes, 28), 0x4000 + Get32(bytes, 36) * 128);
    ExpectCountMatchesBitmap(bytes);
    std::vector<WineSlot> used;
    // The header names the first table, and each table names the next at offset 8, with 0 ending
    // the chain. The counter id is what the table's own number at offset 12 must equal.
    std::uint32_t table = Get32(bytes, 32);
    for (std::uint32_t id = 0; table != 0; ++id, table = Get32(bytes, table + 8)) {
        // Guards the reads below: the limit of 100 tables ends a chain that loops, and the length
        // check comes before the signature is looked at. After a failure the walk stops, because
        // the rest of the chain could not be followed.
        if (id > 100 || table + 32 * 128 > bytes.size() || bytes.compare(table, 4, "HASH") != 0) {
            ADD_FAILURE() << "no hash table at " << table;
            break;
        }
        EXPECT_EQ(Get32(bytes, table + 12), id);
        for (std::uint32_t i = 0; i < 510; ++i) {
            const std::size_t at = table + 16 + 8 * i;
            const std::uint32_t key = Get32(bytes, at);
            const std::uint32_t record = Get32(bytes, at + 4);
            // 64 buckets of seven slots make 448; the 62 that are left of the 510 carry this
            // filler in both words.
            if (i >= 448) {
                EXPECT_EQ(key, 0xdeadbeef) << i;
                EXPECT_EQ(record, 0xdeadbeef) << i;
                continue;
            }
            // Only the marker 3 has a fixed second word. In a deleted slot, marked 1, it may hold
            // anything, so it is not looked at.
            if (key == 1 || key == 3) {
                if (key == 3) {
                    EXPECT_EQ(record, 3u) << i;
                }
                continue;
            }
            // The offset must lie within the blocks and begin a record before the URL is read
            // through it.
            if (record < 0x4000 || record + 128 > bytes.size() ||
                bytes.compare(record, 4, "URL ") != 0) {
                ADD_FAILURE() << "slot " << i << " names no record";
                continue;
            }
            // The record's field at 52 says where the URL starts, and the text runs to its NUL.
            const std::string url = bytes.c_str() + record + Get32(bytes, record + 52);
            // The hash is split in two: the low six bits choose the bucket and the rest is the
            // key. A hash of 0x12345685 gives bucket 5, which is slots 35 to 41, and the key
            // 0x12345680.
            const std::uint32_t hash = WineHash(url);
            EXPECT_EQ(key, hash & ~0x3fu) << url;
            EXPECT_EQ(i / 7, hash % 64) << url;
            used.push_back({id, i, url});
        }
    }
    return used;
}

// The same set for slots, so what the walk of the tables finds can be compared directly with
// entries and with the tool's output.
std::multiset<std::string> UrlsOf(const std::vector<WineSlot>& slots) {
    std::multiset<std::string> urls;
    for (const auto& s : slots)
        urls.insert(s.url);
    return urls;
}

TEST(MsieCacheFile, AFileWineWroteIsChangedByWinesRulesAndKeepsItsSignature) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir / "index.dat";
    const std::string written = WineWritten();
    WriteFile(path, written);
    // The tool's reading of the untouched file is the reference for everything below, so neither
    // this class nor the test's walk decides what Wine wrote.
    const Exported wines = Export(AsMsie52(path, dir), true);
    ASSERT_EQ(wines.locations.size(), 3u);
    const std::vector<WineSlot> wineSlots = WineSlots(written);
    EXPECT_EQ(UrlsOf(wineSlots), wines.locations); // the test's hash places them as Wine did

    auto file = OpenOk(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->FileSignature(), Signature::Wine);
    const auto entries = file->Entries();
    EXPECT_EQ(UrlsOf(entries), wines.locations);
    EXPECT_EQ(FileNamesOf(entries), wines.fileNames);
    ASSERT_EQ(file->Directories().size(), 4u);

    // One of Wine's entries goes; a page, a cookie and a titled visit of ours come.
    const MsieEntry gone = entries[1];
    std::string problem;
    ASSERT_TRUE(file->Remove(gone.offset, problem)) << problem;
    const std::vector<MsieEntry> added = {Mix()[0], Mix()[3], Mix()[6]};
    for (const MsieEntry& e : added)
        ASSERT_TRUE(file->Add(e, problem)) << e.url << ": " << problem;
    ASSERT_TRUE(file->WipeFreeBlocks(problem)) << problem;
    file.reset();

    std::multiset<std::string> expected = wines.locations;
    // Erasing through an iterator takes one occurrence out; erasing by value would take each equal
    // one.
    expected.erase(expected.find(gone.url));
    for (const MsieEntry& e : added)
        expected.insert(e.url);
    const std::string bytes = ReadFile(path);
    EXPECT_EQ(bytes.substr(0, 28), written.substr(0, 28));
    EXPECT_EQ(UrlsOf(WineSlots(bytes)), expected);
    EXPECT_EQ(bytes.find(gone.url), std::string::npos);
    EXPECT_EQ(bytes.find(gone.fileName), std::string::npos);
    for (const WineSlot& slot : wineSlots) {
        // The address comes from the changed file and is applied to the old bytes too, so it
        // relies on the first table having stayed where it was and on Wine's three slots lying in
        // that table.
        const std::size_t at = Get32(bytes, 32) + 16 + 8 * slot.index;
        const std::uint32_t record = Get32(written, at + 4);
        if (slot.url == gone.url) {
            // The slot is as Wine marks one never used.
            EXPECT_EQ(Get32(bytes, at), 3u);
            EXPECT_EQ(Get32(bytes, at + 4), 3u);
        } else {
            // Wine's records that stay are as Wine wrote them.
            const std::size_t size = Get32(written, record + 4) * 128;
            EXPECT_EQ(bytes.substr(record, size), written.substr(record, size)) << slot.url;
        }
    }
    const Exported after = Export(AsMsie52(path, dir), true);
    EXPECT_EQ(after.locations, expected);
    EXPECT_TRUE(after.recoveredLocations.empty());

    auto again = OpenOk(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->FileSignature(), Signature::Wine);
    EXPECT_EQ(UrlsOf(again->Entries()), expected);
    // The additions are read back through a new object, which finds them by the hash placement
    // written to disk.
    for (const MsieEntry& e : added) {
        MsieEntry found;
        ASSERT_TRUE(again->Find(e.url, found)) << e.url;
        ExpectSame(e, found);
    }
}

// A sticky entry of Wine's goes as Wine's own deletion takes it: its size leaves the exempt
// usage, and every other field of the header (used blocks, the folder's file count, the cache
// usage, the allocation bitmap) ends as Wine left it (data/README.md says how both files were
// made).
TEST(MsieCacheFile, AStickyEntryOfWinesGoesAsWinesOwnDeletionTakesIt) {
    TempDir dir;
    const std::string path = dir / "index.dat";
    WriteFile(path, ReadFile(std::string(NIMBREL_TEST_DATA) + "/wine-sticky-before.dat"));
    // The result to match: the file after Wine itself deleted the same entry.
    const std::string wines = ReadFile(std::string(NIMBREL_TEST_DATA) + "/wine-sticky-after.dat");
    // Guards against a test that proves nothing: with an exempt usage of 0 at the start there
    // would be no amount to take away.
    ASSERT_NE(Get32(ReadFile(path), 64), 0u) << "the sticky entry counts in the exempt usage";
    {
        auto file = OpenOk(path);
        ASSERT_TRUE(file);
        MsieEntry sticky;
        ASSERT_TRUE(file->Find("http://example.test/sticky.html", sticky));
        // Bit 2 of the type is what marks the entry as sticky here, so the removal below really
        // takes that path.
        EXPECT_NE(sticky.type & 0x4u, 0u);
        std::string problem;
        ASSERT_TRUE(file->Remove(sticky.offset, problem)) << problem;
    }
    const std::string ours = ReadFile(path);
    // The two usage fields are compared by name first, so a failure says which one is off; the
    // comparison of the whole header that follows would just report two long strings.
    EXPECT_EQ(Get32(ours, 64), Get32(wines, 64)) << "exempt usage";
    EXPECT_EQ(Get32(ours, 56), Get32(wines, 56)) << "cache usage";
    // Everything before 0x4000, the allocation bitmap included. The blocks themselves are not
    // compared.
    EXPECT_EQ(ours.substr(0, 0x4000), wines.substr(0, 0x4000));
    auto again = OpenOk(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Entries().size(), 2u);
}

// A record written back into a history file carries the folder byte of the file's own kind: the one
// Wine gives its records without a file in a Wine file (read from a record Wine wrote), Windows'
// 0xff in a 5.2 one. Both read back, here and in the independent reader.
TEST(MsieCacheFile, AHistoryRecordTakesTheFolderByteOfItsFilesKind) {
    REQUIRE_TOOLS();
    const std::string winesFile =
        ReadFile(std::string(NIMBREL_TEST_DATA) + "/wine-history-index.dat");
    const std::string winesUrl = "Visited: root@http://example.test/page.html";
    // The URL text starts 104 bytes into its record, so stepping back by that much from the place
    // found gives the record's start. The check of the four signature bytes confirms it.
    const std::size_t winesRecord = winesFile.find(winesUrl) - 104;
    ASSERT_EQ(winesFile.compare(winesRecord, 4, "URL "), 0);
    struct Case {
        const char* what;
        bool wine;
        std::uint8_t folderByte;
        std::uint32_t type;
    };
    // For Wine's file the expected values are read from the record that Wine wrote, at the same
    // offsets, 56 and 64, where the new record is examined below. For the other kind they are
    // fixed numbers.
    const Case cases[] = {
        {"Wine's file", true, static_cast<std::uint8_t>(winesFile[winesRecord + 56]),
         Get32(winesFile, winesRecord + 64)},
        {"Windows' file", false, 0xff, 0x00200001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "index.dat";
        std::string problem;
        // Wine's case goes on with the file Wine wrote, while the other starts from a new file
        // with no folders, which Create accepts.
        if (c.wine)
            WriteFile(path, winesFile);
        else
            ASSERT_TRUE(MsieCacheFile::Create(path, {}, problem)) << problem;
        // Differs from the URL of Wine's own record, so the addition makes a new record and
        // replaces nothing.
        const std::string url = "Visited: root@http://example.test/kept.html";
        {
            auto file = OpenOk(path);
            ASSERT_TRUE(file);
            ASSERT_TRUE(file->Add(Visit(url, ""), problem)) << problem;
        }
        const std::string bytes = ReadFile(path);
        const std::size_t record = bytes.find(url) - 104;
        ASSERT_EQ(bytes.compare(record, 4, "URL "), 0);
        EXPECT_EQ(static_cast<std::uint8_t>(bytes[record + 56]), c.folderByte);
        EXPECT_EQ(Get32(bytes, record + 64), c.type);
        // A Wine file goes to the tool as a copy under Windows' signature; the other kind can be
        // read directly.
        const Exported read = Export(c.wine ? AsMsie52(path, dir) : path, false);
        EXPECT_EQ(read.locations.count(url), 1u);
    }
}

TEST(MsieCacheFile, AWineFileMadeHereKeepsEachUrlInItsBucketAcrossChainedTables) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir / "index.dat";
    std::string problem;
    ASSERT_TRUE(MsieCacheFile::Create(path, kDirectories, problem, Signature::Wine)) << problem;
    // Empty of entries, but the walk still checks the header, the table's number, the unused
    // markers and the filler slots of the new file.
    EXPECT_TRUE(WineSlots(ReadFile(path)).empty());
    auto inMemory = MsieCacheFile::CreateInMemory("index.dat", {}, problem, Signature::Wine);
    ASSERT_TRUE(inMemory) << problem;
    EXPECT_EQ(inMemory->FileSignature(), Signature::Wine);

    // URLs of one bucket: seven fill it in the first table, the rest go on in a second.
    std::vector<MsieEntry> crowd;
    // Tries numbered URLs until ten of them fall into bucket 5. With 64 buckets about one in 64
    // fits, so several hundred are tried.
    for (int i = 0; crowd.size() < 10; ++i) {
        const std::string url = "http://crowd.example/" + std::to_string(i);
        if (WineHash(url) % 64 == 5)
            crowd.push_back(Cache(url, "", -1, 1, 1));
    }
    std::vector<MsieEntry> all = Mix();
    // The tenth is held back for the step after the removal, so nine URLs compete for the bucket's
    // seven slots.
    all.insert(all.end(), crowd.begin(), crowd.end() - 1);
    {
        auto file = OpenOk(path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->FileSignature(), Signature::Wine);
        for (const MsieEntry& e : all)
            ASSERT_TRUE(file->Add(e, problem)) << e.url << ": " << problem;
    }
    std::vector<WineSlot> slots = WineSlots(ReadFile(path));
    EXPECT_EQ(UrlsOf(slots), UrlsOf(all));
    std::map<std::uint32_t, int> crowdPerTable;
    std::uint32_t firstCrowdSlot = 0;
    for (const WineSlot& slot : slots) {
        if (slot.url.starts_with("http://crowd.example/")) {
            ++crowdPerTable[slot.table];
            // Remembers the slot of the entry that will be removed, because the held-back one is
            // expected to move into precisely that slot.
            if (slot.url == crowd[0].url)
                firstCrowdSlot = slot.index;
        }
    }
    // Seven and two: this holds as long as no URL of the mix falls into bucket 5, since the mix is
    // added first and would take one of the seven slots. Keep that in mind when changing a URL
    // there.
    EXPECT_EQ(crowdPerTable, (std::map<std::uint32_t, int>{{0, 7}, {1, 2}}));

    // A removal in the full bucket of the first table makes room there for the next of the
    // bucket; a removal elsewhere leaves its slot as Wine marks one never used.
    {
        auto file = OpenOk(path);
        ASSERT_TRUE(file);
        // One entry comes from the crowded bucket and one from elsewhere.
        for (const MsieEntry& e : {crowd[0], Mix()[5]}) {
            MsieEntry there;
            ASSERT_TRUE(file->Find(e.url, there));
            ASSERT_TRUE(file->Remove(there.offset, problem)) << problem;
        }
        ASSERT_TRUE(file->Add(crowd.back(), problem)) << problem;
    }
    // The expected list follows the same changes. Its order no longer matches the file's, which
    // does no harm, because the sets compared below ignore order.
    all.erase(std::find_if(all.begin(), all.end(),
                           [&](const MsieEntry& e) { return e.url == crowd[0].url; }));
    all.erase(std::find_if(all.begin(), all.end(),
                           [&](const MsieEntry& e) { return e.url == Mix()[5].url; }));
    all.push_back(crowd.back());
    const std::string bytes = ReadFile(path);
    slots = WineSlots(bytes);
    EXPECT_EQ(UrlsOf(slots), UrlsOf(all));
    const auto latest = std::find_if(slots.begin(), slots.end(),
                                     [&](const WineSlot& s) { return s.url == crowd.back().url; });
    ASSERT_NE(latest, slots.end());
    // Back in the first table, although the second one has free slots in the same bucket: the
    // search for room starts at the head of the chain.
    EXPECT_EQ(latest->table, 0u);
    EXPECT_EQ(latest->index, firstCrowdSlot);
    EXPECT_EQ(bytes.find(Mix()[5].url), std::string::npos);

    EXPECT_EQ(InfoItems(AsMsie52(path, dir)), static_cast<long>(all.size()));
    const Exported exported = Export(AsMsie52(path, dir), true);
    EXPECT_EQ(exported.locations, UrlsOf(all));
    EXPECT_EQ(exported.fileNames, FileNamesOf(all));
    EXPECT_TRUE(exported.recoveredLocations.empty());
    auto again = OpenOk(path);
    ASSERT_TRUE(again);
    for (const MsieEntry& e : all) {
        MsieEntry found;
        ASSERT_TRUE(again->Find(e.url, found)) << e.url;
        ExpectSame(e, found);
    }

    // Grown past its first blocks, the file still has the size Wine expects of its blocks.
    const std::size_t before = ReadFile(path).size();
    // Adds small entries until the file's length changes once. WineSlots then checks the formula
    // 0x4000 plus 128 for each block on the grown file.
    for (int i = 0; ReadFile(path).size() == before; ++i) {
        all.push_back(Cache("http://grow.example/" + std::to_string(i), "", -1, 1, 1));
        ASSERT_TRUE(again->Add(all.back(), problem)) << problem;
    }
    again.reset();
    EXPECT_EQ(UrlsOf(WineSlots(ReadFile(path))), UrlsOf(all));
}

// What Wine would misread: it takes every slot but its own two markers for an entry and reads
// only the first 448 of a table.
TEST(MsieCacheFile, AWineFileThatWineWouldMisreadIsNamedAndLeftUntouched) {
    TempDir dir;
    const std::string good = WineWritten();
    const std::uint32_t table = Get32(good, 32);
    // The first two fill the first slot of the table with equal words that are neither of Wine's
    // markers. The third states a length of 28 blocks, which is 3584 bytes, while the 16 bytes at
    // the front and 448 slots of 8 need 3600, so the last two slots would lie outside the table.
    const std::vector<Damage> damages = {
        {"a slot with Windows' unused marker", Status::Damaged,
         [&](std::string& b) {
             Put32(b, table + 16, 0x0badf00d);
             Put32(b, table + 20, 0x0badf00d);
         }},
        {"a slot whose hash is its record's place", Status::Damaged,
         [&](std::string& b) {
             Put32(b, table + 16, 0x200);
             Put32(b, table + 20, 0x200);
         }},
        {"a hash table shorter than Wine reads", Status::Damaged,
         [&](std::string& b) { Put32(b, table + 4, 28); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::string bytes = good;
        damage.apply(bytes);
        const std::string path = dir / "index.dat";
        WriteFile(path, bytes);
        Status status = Status::Ok;
        std::string problem;
        EXPECT_EQ(MsieCacheFile::Open(path, status, problem), nullptr);
        EXPECT_EQ(status, damage.expected) << problem;
        EXPECT_FALSE(problem.empty());
        EXPECT_EQ(ReadFile(path), bytes);
        // The same bytes under Windows' signature follow Windows' rules, by which both slots are
        // unused: only the rules differ.
        if (damage.name != std::string("a hash table shorter than Wine reads")) {
            bytes.replace(0, 28, kMsieSignature);
            EXPECT_NE(MsieCacheFile::FromBytes(path, bytes, status, problem), nullptr) << problem;
        }
    }
}

// Wine keeps an entry whose file is in use as a LEAK record on a list the header heads, to delete
// its file later; the wipe lets the list go before it takes the record, so Wine never follows
// the list into blocks given back.
TEST(MsieCacheFile, WipingAWineFileTakesTheRecordsOnWinesLeakList) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir / "index.dat";
    std::string bytes = WineWritten();
    const std::vector<WineSlot> slots = WineSlots(bytes);
    ASSERT_EQ(slots.size(), 3u);
    // As Wine deletes it: the slot marked deleted, the record renamed and put on the list.
    const WineSlot& leaked = slots[0];
    const std::size_t slotAt = Get32(bytes, 32) + 16 + 8 * leaked.index;
    const std::uint32_t record = Get32(bytes, slotAt + 4);
    // The marker of a deleted slot. The record's blocks stay marked as used, since Wine still
    // needs the record, so the wipe cannot recognise it by the bitmap.
    Put32(bytes, slotAt, 1);
    bytes.replace(record, 4, "LEAK");
    // A list of one: the record's link at 44 ends it, and the header's field at 0x224 leads to the
    // record.
    Put32(bytes, record + 44, 0);
    Put32(bytes, 0x224, record);
    WriteFile(path, bytes);

    std::multiset<std::string> kept = UrlsOf(slots);
    kept.erase(kept.find(leaked.url));
    auto file = OpenOk(path);
    ASSERT_TRUE(file);
    // The leaked record is not an entry any more, even before the wipe.
    EXPECT_EQ(UrlsOf(file->Entries()), kept);
    std::string problem;
    ASSERT_TRUE(file->WipeFreeBlocks(problem)) << problem;
    file.reset();

    const std::string wiped = ReadFile(path);
    // The head of the list is cleared and the record's first block is all zeros, so neither the
    // list nor a search of the bytes leads to the old entry.
    EXPECT_EQ(Get32(wiped, 0x224), 0u);
    EXPECT_EQ(wiped.find(leaked.url), std::string::npos);
    EXPECT_EQ(wiped.substr(record, 128), std::string(128, '\0'));
    EXPECT_EQ(UrlsOf(WineSlots(wiped)), kept);
    const Exported exported = Export(AsMsie52(path, dir), true);
    EXPECT_EQ(exported.locations, kept);
    EXPECT_TRUE(exported.recoveredLocations.empty());
}

// --- two writers ---------------------------------------------------------------------------

// Whether /proc/locks shows a process waiting for a lock.
bool WaitingForALock(pid_t pid) {
    // A waiting process appears with an arrow as its second field, as in "1: -> FLOCK ADVISORY
    // WRITE 1234". The line of a lock's holder has no arrow, so its fields move up by one and the
    // comparison with "->" rejects it.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::stringstream fields(line);
        std::string number, arrow, kind, advisory, mode;
        long owner = 0;
        fields >> number >> arrow >> kind >> advisory >> mode >> owner;
        if (arrow == "->" && kind == "FLOCK" && owner == pid)
            return true;
    }
    return false;
}

TEST(MsieCacheFile, ASecondWriterWaitsForTheFirst) {
    if (!std::ifstream("/proc/locks"))
        GTEST_SKIP() << "/proc/locks cannot be read here";
    TempDir dir;
    const std::string path = dir / "index.dat";
    CreateWith(path, {Mix()[0]});

    // The second writer is forked before the first opens the file, so it shares no descriptor,
    // and with it no lock, with the first.
    int go[2];
    // Two pipes: go tells the child that the first writer has the file, and report carries back
    // what the child found.
    int report[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        ::close(report[0]);
        char byte = 0;
        // Waits until the parent holds the lock. If the parent goes away without writing, read
        // returns 0 and the child ends instead of hanging.
        if (::read(go[0], &byte, 1) != 1)
            ::_exit(2);
        Status status = Status::Failed;
        std::string problem;
        // Blocks here until the parent lets the file go.
        auto second = MsieCacheFile::Open(path, status, problem);
        // What the second writer saw once it had the file: the first writer's last change too.
        MsieEntry entry;
        // Entry 1 is added by the parent only after the child has been seen waiting, so a Y shows
        // that the child read the file after getting the lock and not before.
        const char seen = second && second->Find(Mix()[1].url, entry) ? 'Y' : 'N';
        ::_exit(::write(report[1], &seen, 1) == 1 ? 0 : 1);
    }
    ::close(go[0]);
    ::close(report[1]);
    auto first = OpenOk(path);
    // The byte is sent before the check of first, so that the child is released from its wait even
    // when the opening failed.
    const char byte = 1;
    EXPECT_EQ(::write(go[1], &byte, 1), 1);
    ::close(go[1]);
    ASSERT_TRUE(first);
    // The second writer is blocked on the lock; no time limit decides that, only a hang guard.
    bool waiting = false;
    // Up to 20000 looks with a pause of a millisecond each, so about 20 seconds before a child
    // that never waits counts as a failure. Normally the loop ends as soon as the lock's queue
    // shows the child.
    for (int i = 0; i < 20000 && !waiting; ++i) {
        waiting = WaitingForALock(child);
        if (!waiting)
            ::usleep(1000);
    }
    EXPECT_TRUE(waiting) << "the second writer did not wait for the lock";
    std::string problem;
    ASSERT_TRUE(first->Add(Mix()[1], problem)) << problem;
    // Destroying the object releases the lock, and the child's Open can go on.
    first.reset();

    // Stays 0 when the child ends without reporting. The parent closed its copy of the writing end
    // earlier, so read then returns 0 and does not block.
    char seen = 0;
    EXPECT_EQ(::read(report[0], &seen, 1), 1);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(seen, 'Y');
}

// --- removals in a batch, and a file let go and opened again -------------------------------

MsieEntry Numbered(int i) {
    // Host, file name and size all carry the number, so 5 gives host5.example, p5.htm, folder 1
    // and size 105. The differing sizes make the sum in the header tell which entries were
    // counted.
    return Cache("http://host" + std::to_string(i) + ".example/p", "p" + std::to_string(i) + ".htm",
                 i % 4, static_cast<std::uint32_t>(100 + i), 1);
}

// A file of count numbered entries, held open.
std::unique_ptr<MsieCacheFile> Numbered(const std::string& path, int count, Signature signature) {
    // The file is returned open and locked. When the opening fails the loop is skipped and the
    // result is null, so callers check it first.
    std::string problem;
    EXPECT_TRUE(MsieCacheFile::Create(path, kDirectories, problem, signature)) << problem;
    auto file = OpenOk(path);
    for (int i = 0; file && i < count; ++i)
        EXPECT_TRUE(file->Add(Numbered(i), problem)) << i << ": " << problem;
    return file;
}

// The header's counts against the entries a reader lists: used blocks against the bitmap, each
// folder's files, and the cache's usage.
void ExpectCountsOf(const std::string& bytes, const std::vector<MsieEntry>& kept) {
    ExpectCountMatchesBitmap(bytes);
    std::uint64_t usage = 0;
    for (const MsieEntry& e : kept)
        usage += e.fileSize;
    // The usage is a 64-bit number in two fields, the low half at 56 and the high half at 60; the
    // shift binds before the bitwise or. If only number 2999 of the batch test is left, the sum is
    // 3099 and folder 3 alone has a file.
    EXPECT_EQ(Get32(bytes, 56) | std::uint64_t{Get32(bytes, 60)} << 32, usage);
    for (std::size_t d = 0; d < kDirectories.size(); ++d) {
        const auto files = std::count_if(kept.begin(), kept.end(), [&](const MsieEntry& e) {
            return e.directory == static_cast<int>(d);
        });
        EXPECT_EQ(Get32(bytes, 76 + d * 12), static_cast<std::uint32_t>(files)) << "folder " << d;
    }
}

// Thousands of removals in one batch, across several hash tables: the file keeps every entry
// until the batch is written while the copy lists only the rest; then the independent reader
// lists exactly the rest, recovers none of the removed, and the header's counts are true.
TEST(MsieCacheFile, ABatchOfManyRemovalsReachesTheFileTogetherAndTheIndependentReaderSeesTheRest) {
    REQUIRE_TOOLS();
    // With 510 slots to a table, 3000 entries take at least six tables, so the batch has to change
    // slots in more than one of them.
    constexpr int kCount = 3000;
    struct Case {
        const char* name;
        Signature signature;
        // Says for an entry's number whether it is removed. The lambdas in the table capture
        // nothing, which lets them convert to a plain function pointer.
        bool (*removed)(int);
    };
    const Case cases[] = {
        {"every other entry", Signature::Msie52, [](int i) { return i % 2 == 0; }},
        {"all but the last", Signature::Msie52, [](int i) { return i != kCount - 1; }},
        {"every one", Signature::Msie52, [](int) { return true; }},
        {"a run across tables, Wine's file", Signature::Wine,
         [](int i) { return i >= 400 && i < 2500; }},
        {"every one, Wine's file", Signature::Wine, [](int) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "index.dat";
        auto file = Numbered(path, kCount, c.signature);
        ASSERT_TRUE(file);
        std::string problem;
        // Brings the file up to date before its bytes are taken as the reference for the check
        // that the batch has not reached it.
        ASSERT_TRUE(file->Flush(problem)) << problem;
        const std::string before = ReadFile(path);

        std::vector<MsieEntry> kept, gone;
        // From here until WriteBatch, a removal changes the copy in memory and leaves the file
        // alone.
        file->OpenBatch();
        for (int i = 0; i < kCount; ++i) {
            MsieEntry entry;
            // Each lookup runs against a copy from which earlier entries are already missing, so
            // the chains of tables must stay usable in the middle of a batch.
            ASSERT_TRUE(file->Find(Numbered(i).url, entry)) << i;
            if (!c.removed(i)) {
                kept.push_back(Numbered(i));
                continue;
            }
            gone.push_back(Numbered(i));
            ASSERT_TRUE(file->Remove(entry.offset, problem)) << i << ": " << problem;
            // Gone from the copy by URL and by offset, although the file still has the record.
            EXPECT_FALSE(file->Find(Numbered(i).url, entry)) << i;
            EXPECT_FALSE(file->At(entry.offset, entry)) << i;
        }
        EXPECT_EQ(ReadFile(path), before) << "a removal reached the file before its batch";
        EXPECT_EQ(UrlsOf(file->Entries()), UrlsOf(kept));
        EXPECT_EQ(file->Offsets().size(), kept.size());
        ASSERT_TRUE(file->WriteBatch(problem)) << problem;
        ASSERT_TRUE(file->Flush(problem)) << problem;
        file.reset();

        // The copy for the tool can be made only now, after the batch has been written and the
        // file closed.
        const std::string readable = c.signature == Signature::Wine ? AsMsie52(path, dir) : path;
        EXPECT_EQ(InfoItems(readable), static_cast<long>(kept.size()));
        const Exported exported = Export(readable, true);
        EXPECT_EQ(exported.locations, UrlsOf(kept));
        EXPECT_EQ(exported.fileNames, FileNamesOf(kept));
        EXPECT_TRUE(exported.recoveredLocations.empty());
        EXPECT_TRUE(exported.recoveredFileNames.empty());
        const std::string bytes = ReadFile(path);
        ExpectCountsOf(bytes, kept);
        // Each search scans the whole file, so one removed entry in 97 is looked for; with all
        // 3000 gone that makes 31 searches.
        for (std::size_t i = 0; i < gone.size(); i += 97)
            EXPECT_EQ(bytes.find(gone[i].url), std::string::npos) << gone[i].url;
        // Our own reader, from the file: each entry whole, each found by its URL.
        auto reread = OpenOk(path);
        ASSERT_TRUE(reread);
        EXPECT_EQ(UrlsOf(reread->Entries()), UrlsOf(kept));
        for (std::size_t i = 0; i < kept.size(); i += 101) {
            MsieEntry found;
            ASSERT_TRUE(reread->Find(kept[i].url, found)) << kept[i].url;
            ExpectSame(kept[i], found);
        }
        // What the batch freed is taken again by the next additions.
        ASSERT_TRUE(reread->Add(Numbered(kCount), problem)) << problem;
        // The header's size equals the length before the addition, so the new record went into
        // freed blocks and the file did not grow.
        EXPECT_EQ(Get32(ReadFile(path), 28), bytes.size()) << "the file grew with room inside";
    }
}

// An entry's URL prefix is told from the record as stored, in any letter case; what the prefix
// leaves out is not listed, and what it lets in is read whole.
TEST(MsieCacheFile, EntriesAreChosenByTheirUrlsBeginning) {
    TempDir dir;
    const std::string path = dir / "index.dat";
    CreateWith(path, Mix());
    auto file = OpenOk(path);
    ASSERT_TRUE(file);
    const std::vector<std::pair<std::string, std::vector<std::size_t>>> cases = {
        {"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"cookie:", {3, 4}},
        {"COOKIE:USER@S", {3, 4}},
        {"Cookie:user@site", {3}},
        {"visited: ", {5, 6, 7, 8}},
        {"http://", {0, 1, 10}},
        {"https://cdn.example.net/app.js", {2}},
        {"https://cdn.example.net/app.jsx", {}},
        {":2013", {9}},
        {"nothing", {}},
    };
    for (const auto& [prefix, want] : cases) {
        SCOPED_TRACE(prefix);
        const auto entries = file->Entries(prefix);
        ASSERT_EQ(entries.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ExpectSame(Mix()[want[i]], entries[i]);
        // The offsets alone, for the same choice and in the same order; reading each through At
        // must give the entry that the listing gave.
        const auto offsets = file->Offsets(prefix);
        ASSERT_EQ(offsets.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            MsieEntry at;
            ASSERT_TRUE(file->At(offsets[i], at));
            ExpectSame(Mix()[want[i]], at);
        }
    }
    MsieEntry none;
    // 0x4000 is a block boundary inside the file, so it is the kind of record found there that
    // rules it out, while 0x4001 is not on a boundary at all.
    EXPECT_FALSE(file->At(0x4000, none)) << "a hash table is no entry";
    EXPECT_FALSE(file->At(0x4001, none));
}

// A file let go and opened again: whatever another writer did meanwhile, the copy held is the
// file once more, and the next removal lands on the record it names, for every reader.
TEST(MsieCacheFile, AFileOpenedAgainIsReadAnewWhenAnotherWriterChangedIt) {
    REQUIRE_TOOLS();
    // What is done to the file between Release and Reopen, and the status that must come of it.
    struct Case {
        const char* name;
        // What happens to the file while it is let go; returns the URLs it then holds.
        std::function<std::set<std::string>(const std::string& path)> meanwhile;
        Status status; // what opening it again gives
    };
    // The URLs numbered from the first argument up to but not including the second, so (0, 40) is
    // what the file starts with.
    auto urls = [](int from, int to) {
        std::set<std::string> out;
        for (int i = from; i < to; ++i)
            out.insert(Numbered(i).url);
        return out;
    };
    const Case cases[] = {
        {"nothing", [&](const std::string&) { return urls(0, 40); }, Status::Ok},
        {"an entry added",
         [&](const std::string& path) {
             auto other = OpenOk(path);
             std::string problem;
             EXPECT_TRUE(other->Add(Numbered(40), problem)) << problem;
             return urls(0, 41);
         },
         Status::Ok},
        {"an entry removed",
         [&](const std::string& path) {
             auto other = OpenOk(path);
             MsieEntry entry;
             std::string problem;
             EXPECT_TRUE(other->Find(Numbered(0).url, entry));
             EXPECT_TRUE(other->Remove(entry.offset, problem)) << problem;
             return urls(1, 40);
         },
         Status::Ok},
        {"an entry replaced by one of the same size",
         [&](const std::string& path) {
             auto other = OpenOk(path);
             std::string problem;
             // Same URL, name and folder, with just the hit count changed. The list of URLs cannot
             // show whether the old copy is still in use, so the count is checked separately
             // below.
             MsieEntry changed = Numbered(5);
             changed.hits = 77;
             EXPECT_TRUE(other->Add(changed, problem)) << problem;
             return urls(0, 40);
         },
         Status::Ok},
        {"a record changed in place, the header left as it was",
         [&](const std::string& path) {
             auto other = OpenOk(path);
             MsieEntry entry;
             EXPECT_TRUE(other->Find(Numbered(7).url, entry));
             // This object is used only to learn the record's offset and must be gone before the
             // bytes are patched from outside.
             other.reset();
             std::string bytes = ReadFile(path);
             Put32(bytes, entry.offset + 84, 99); // its hit count
             // Writes just the four bytes of the hit count, so no count in the header changes and
             // a Reopen that compared headers alone would miss it.
             const int fd = ::open(path.c_str(), O_WRONLY);
             EXPECT_EQ(::pwrite(fd, bytes.data() + entry.offset + 84, 4, entry.offset + 84), 4);
             ::close(fd);
             return urls(0, 40);
         },
         Status::Ok},
        {"the file replaced by another",
         [&](const std::string& path) {
             // Built beside the file and then renamed over it: the path stays, but it leads to a
             // different file than the one opened earlier.
             const std::string other = path + ".new";
             std::string problem;
             EXPECT_TRUE(MsieCacheFile::Create(other, kDirectories, problem)) << problem;
             auto file = OpenOk(other);
             for (int i = 100; i < 103; ++i)
                 EXPECT_TRUE(file->Add(Numbered(i), problem)) << problem;
             file.reset();
             fs::rename(other, path);
             return urls(100, 103);
         },
         Status::Ok},
        {"the file replaced by one that is no index.dat",
         [&](const std::string& path) {
             fs::remove(path);
             WriteFile(path, std::string(0x8000, 'x'));
             return std::set<std::string>{};
         },
         Status::NotIndexDat},
        {"the file removed",
         [&](const std::string& path) {
             fs::remove(path);
             return std::set<std::string>{};
         },
         Status::Missing},
        {"the file replaced by a link to a copy",
         [&](const std::string& path) {
             // The link leads to the unchanged original, so the bytes would be fine; the path is
             // refused because it is no longer a regular file itself.
             fs::rename(path, path + ".moved");
             fs::create_symlink(path + ".moved", path);
             return std::set<std::string>{};
         },
         Status::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "index.dat";
        auto file = Numbered(path, 40, Signature::Msie52);
        ASSERT_TRUE(file);
        std::string problem;
        ASSERT_TRUE(file->Release(problem)) << problem;
        // Let go, the file is free for another writer.
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // Asks for the lock without waiting, so a lock still held shows as an error and not as a
        // hang. Closing the descriptor gives the lock up again, as the next writer would otherwise
        // wait for it.
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        ::close(fd);

        const std::set<std::string> now = c.meanwhile(path);
        Status status = Status::Ok;
        const bool reopened = file->Reopen(status, problem);
        EXPECT_EQ(status, c.status) << problem;
        ASSERT_EQ(reopened, c.status == Status::Ok) << problem;
        // For a file that cannot be opened again, the status and the return value are the whole
        // expectation.
        if (!reopened)
            continue;
        std::set<std::string> listed;
        for (const MsieEntry& e : file->Entries())
            listed.insert(e.url);
        EXPECT_EQ(listed, now);
        if (std::string(c.name).starts_with("an entry replaced") ||
            std::string(c.name).starts_with("a record changed")) {
            MsieEntry changed;
            // Tells the two cases apart by the second letter of the name: "an entry replaced" has
            // an n there and "a record changed" a blank. Renaming a case can therefore change
            // which entry is checked.
            const int which = c.name[1] == 'n' ? 5 : 7;
            ASSERT_TRUE(file->Find(Numbered(which).url, changed));
            EXPECT_EQ(changed.hits, which == 5 ? 77u : 99u);
        }
        // Opened again, it is locked again.
        const int probe = ::open(path.c_str(), O_RDONLY);
        // A separate opening of the same file, so its request competes with the lock that Reopen
        // took and must fail at once.
        EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
        ::close(probe);
        // Every entry the file holds now goes in one batch, and the reader finds none of them.
        file->OpenBatch();
        // The offsets come from the copy as read anew. Had it been stale, removals would hit
        // places where the file now has something else, and the tool would still find entries or
        // the counts would be off.
        for (const std::uint32_t offset : file->Offsets())
            ASSERT_TRUE(file->Remove(offset, problem)) << problem;
        ASSERT_TRUE(file->WriteBatch(problem)) << problem;
        file.reset();
        EXPECT_EQ(InfoItems(path), 0);
        EXPECT_TRUE(Export(path, true).recoveredLocations.empty());
        // With nothing kept, the usage and each folder's count must be back at 0.
        ExpectCountsOf(ReadFile(path), {});
    }
}

// A batch whose write fails says so, leaves the file as it was (its entries all there for every
// reader) and takes no further change: the copy is no longer the file.
TEST(MsieCacheFile, ABatchThatCannotBeWrittenSaysSoAndChangesNothingMore) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string path = dir / "index.dat";
    auto file = Numbered(path, 30, Signature::Msie52);
    ASSERT_TRUE(file);
    std::string problem;
    ASSERT_TRUE(file->Flush(problem)) << problem;
    const std::string before = ReadFile(path);
    // Ten of the thirty entries are removed in memory, while the file still has them.
    file->OpenBatch();
    for (int i = 0; i < 10; ++i) {
        MsieEntry entry;
        ASSERT_TRUE(file->Find(Numbered(i).url, entry));
        ASSERT_TRUE(file->Remove(entry.offset, problem)) << problem;
    }
    {
        // Writing is blocked only within this inner scope, so the refusals checked afterwards come
        // from the object's own state and not from writes that still fail.
        test::BlocksCannotBeWritten full;
        EXPECT_FALSE(file->WriteBatch(problem));
    }
    EXPECT_NE(problem.find("could not write the cache file"), std::string::npos) << problem;
    EXPECT_TRUE(file->Diverged());
    EXPECT_EQ(ReadFile(path), before);
    MsieEntry entry;
    // Number 20 was not among the removed, so the refusal below cannot be put down to a missing
    // entry. Reading the copy still works; it is changes that are turned down.
    ASSERT_TRUE(file->Find(Numbered(20).url, entry));
    const std::string first = problem;
    EXPECT_FALSE(file->Remove(entry.offset, problem));
    // The refusal repeats the message of the first failure, so a caller who asks later still
    // learns the original cause.
    EXPECT_EQ(problem, first);
    EXPECT_FALSE(file->Add(Numbered(99), problem));
    EXPECT_FALSE(file->WipeFreeBlocks(problem));
    // A string of its own, which leaves problem to the other calls.
    std::string released;
    EXPECT_FALSE(file->Release(released));
    Status status = Status::Ok;
    EXPECT_FALSE(file->Reopen(status, problem));
    // Closing the object must not write the unfinished batch after all, which the comparison with
    // the earlier bytes confirms.
    file.reset();
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(InfoItems(path), 30);
    EXPECT_EQ(UrlsOf(OpenOk(path)->Entries()).size(), 30u);
}

} // namespace
} // namespace nimbrel
