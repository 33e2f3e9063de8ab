/*
 * Checks a list of texts with selection and a current item, and the functions that save it to a
 * file, load it back, search it and move items between lists. Most file tests put bytes into a
 * fake file system, run LoadL or SaveL, then compare the items or bytes, the log text and the
 * count of event-processing calls. A load's outcome stays with the list, so several tests load,
 * save and load again on one list to see a refusal hold and then lift. Tables of named cases carry
 * the expected results, and each failure message names its case.
 */
#include "fakes/FakeClock.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakeLocale.h"
#include "keeplists/KeepListFile.h"
#include "keeplists/ListModel.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbrel::test {
namespace {

using Texts = std::vector<std::string>;

// Tests match log messages that begin with this full path, so the path and the wording after it
// are checked as one string.
const std::string kListPath = "/machine/drive_c/Program Files/Nimbrel/keep.txt";
const std::string kLogPath = "/log/error.log";

// The lists' files and the diagnostic log live on separate fakes, so a list file that cannot be
// written does not stop the log from recording it.
struct ListWorld {
    // Members are initialised in the order they are declared. The file systems, clock, locale and
    // failure list must stay above the log, which is built from them.
    FakeFileSystem files;
    FakeFileSystem logFiles;
    FakeClock clock;
    FakeLocale locale;
    std::vector<FileError> logFailures;
    // The failure callback captures this, as does the one set in the constructor, so a world must
    // stay where it was built; a copy would report into the original.
    DiagnosticLog log{logFiles, clock, locale, kLogPath,
                      [this](const FileError& failure) { logFailures.push_back(failure); }};
    RunState run;
    int yields = 0;

    // Counts how often the code under test lets pending events run. The tests expect one such call
    // from each SaveL or LoadL, whether it succeeds or is refused.
    ListWorld() {
        run.processEvents = [this] { ++yields; };
    }

    std::string Log() const { return logFiles.Text(kLogPath); }
    // Runs one load into a fresh list and returns just the items. The result of LoadL is dropped,
    // so a test that needs to know whether the file was accepted calls LoadL itself.
    Texts Load(const std::string& bytes, bool sorted = false) {
        files.Put(kListPath, bytes);
        ListModel list(locale, sorted);
        LoadL(list, kListPath, files, log, run);
        return list.Items();
    }
};

// Adds the texts one at a time through AddItem, so a sorted list comes back in sorted order and
// the positions in texts need not match those in the list. No listener is attached yet, so filling
// does not disturb a test's counters.
ListModel Filled(const ILocale& locale, const Texts& texts, bool sorted = false) {
    ListModel list(locale, sorted);
    for (const std::string& text : texts)
        list.AddItem(text);
    return list;
}

// ---- ListModel ----

TEST(ListModel, SortedInsertIgnoresCaseAndPutsEqualItemsAfterEarlierOnes) {
    FakeLocale locale;
    ListModel list(locale, true);
    // Each pair holds a text and the index AddItem must return at that moment, not its final
    // place. BETA goes in at 2, behind beta at 1; the later alpha lands at 1, behind Alpha, and
    // pushes both up by one, so Beta then arrives at 4.
    const std::vector<std::pair<std::string, int>> adds = {{"beta", 0},  {"Alpha", 0}, {"BETA", 2},
                                                           {"gamma", 3}, {"alpha", 1}, {"Beta", 4}};
    for (const auto& [text, index] : adds)
        EXPECT_EQ(list.AddItem(text), index) << text;
    EXPECT_EQ(list.Items(), (Texts{"Alpha", "alpha", "beta", "BETA", "Beta", "gamma"}));

    // Without sorting the same texts keep the order of adding, which shows that the reordering
    // above comes from the sorted flag alone.
    ListModel plain(locale, false);
    for (const auto& [text, index] : adds)
        plain.AddItem(text);
    EXPECT_EQ(plain.Items(), (Texts{"beta", "Alpha", "BETA", "gamma", "alpha", "Beta"}));
}

// Removal has to shift two things together: the selection marks, which belong to items, and the
// current index, which is a position. Removing an item before the current one lowers the index by
// one; removing the current one leaves the index alone unless it would then point past the end.
TEST(ListModel, RemoveKeepsOtherSelectionsAndMovesTheCurrentItem) {
    struct Case {
        const char* name;
        int current;
        int removed;
        int expectedCurrent;
        Texts expectedItems;
    };
    const std::vector<Case> cases = {
        {"before the current item", 2, 0, 1, {"b", "c", "d"}},
        {"after the current item", 1, 3, 1, {"a", "b", "c"}},
        {"the current item keeps its position", 1, 1, 1, {"a", "c", "d"}},
        {"the current last item moves to the new last", 3, 3, 2, {"a", "b", "c"}},
        {"no current item", -1, 2, -1, {"a", "b", "d"}},
    };
    FakeLocale locale;
    for (const Case& c : cases) {
        ListModel list = Filled(locale, {"a", "b", "c", "d"});
        // Items a, c and d are selected and b is not. After any one removal the survivors can be
        // checked by text: selected exactly when the item is not b, wherever it has moved to.
        list.SetSelected(0, true);
        list.SetSelected(2, true);
        list.SetSelected(3, true);
        list.SetListIndex(c.current);
        list.RemoveItem(c.removed);
        EXPECT_EQ(list.Items(), c.expectedItems) << c.name;
        EXPECT_EQ(list.ListIndex(), c.expectedCurrent) << c.name;
        for (int i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list.Selected(i), list.Item(i) != "b") << c.name << " item " << i;
    }

    // With a single item there is no new last item to move to, so the index has to fall to -1
    // rather than stay at 0.
    ListModel single = Filled(locale, {"only"});
    single.SetListIndex(0);
    single.RemoveItem(0);
    EXPECT_EQ(single.Count(), 0);
    EXPECT_EQ(single.ListIndex(), -1) << "an emptied list has no current item";
}

// AddItems must end in the same order and with the same current item as repeated AddItem calls,
// yet tell the listener once for the whole batch instead of once per item.
TEST(ListModel, AddingManyAtOnceGivesWhatAddingThemOneByOneGives) {
    FakeLocale locale;
    const Texts batch{"beta", "Alpha", "BETA", "gamma", "alpha", "Beta", "", "a"};
    for (const bool sorted : {true, false}) {
        ListModel one = Filled(locale, {"b", "Beta", "z"}, sorted);
        ListModel many = Filled(locale, {"b", "Beta", "z"}, sorted);
        // Index 1 is Beta in both modes. In the sorted list the empty text, a, Alpha and alpha all
        // go before it, so its index ends at 5; in the unsorted list the batch is appended and it
        // stays at 1.
        one.SetListIndex(1);
        many.SetListIndex(1);
        int told = 0;
        // The listener is attached after filling, so the three starting items are not counted.
        many.onChanged = [&] { ++told; };
        for (const std::string& text : batch)
            one.AddItem(text);
        many.AddItems(batch);
        EXPECT_EQ(many.Items(), one.Items()) << sorted;
        EXPECT_EQ(many.ListIndex(), one.ListIndex()) << sorted;
        EXPECT_EQ(many.Item(many.ListIndex()), "Beta") << sorted;
        EXPECT_EQ(told, 1) << sorted;
    }
}

// The current index follows the item, not the position. Inserting a before d moves the index from
// 1 to 2, while e sorts behind d and leaves it there.
TEST(ListModel, CurrentItemFollowsItsItemWhenOneIsInsertedBefore) {
    FakeLocale locale;
    ListModel list = Filled(locale, {"b", "d"}, true);
    list.SetListIndex(1);
    list.AddItem("a");
    EXPECT_EQ(list.ListIndex(), 2);
    EXPECT_EQ(list.Item(list.ListIndex()), "d");
    list.AddItem("e");
    EXPECT_EQ(list.ListIndex(), 2);
}

TEST(ListModel, ClearEmptiesAndDropsTheCurrentItem) {
    FakeLocale locale;
    ListModel list = Filled(locale, {"a", "b"});
    // Both a selection and a current item are set first, so that Clear has something of each kind
    // to drop.
    list.SetSelected(1, true);
    list.SetListIndex(1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.SelCount(), 0);
    EXPECT_EQ(list.ListIndex(), -1);
}

TEST(ListModel, SelectionQueries) {
    FakeLocale locale;
    ListModel list = Filled(locale, {"a", "b", "c", "d"});
    EXPECT_EQ(list.SelCount(), 0);
    EXPECT_TRUE(list.SelectedIndices().empty());
    // Selected out of order, and with one choice taken back, to show that SelectedIndices reports
    // ascending positions rather than the order of selecting.
    list.SetSelected(3, true);
    list.SetSelected(1, true);
    list.SetSelected(2, true);
    list.SetSelected(2, false);
    EXPECT_EQ(list.SelCount(), 2);
    EXPECT_EQ(list.SelectedIndices(), (std::vector<int>{1, 3}));
}

TEST(ListModel, IndicesOutOfRangeThrow) {
    FakeLocale locale;
    ListModel list = Filled(locale, {"a", "b"});
    // With two items the valid indices are 0 and 1, so 2 tests the first value past the end and -1
    // the one before the start.
    for (const int bad : {-1, 2, 100}) {
        EXPECT_THROW(list.Item(bad), std::out_of_range) << bad;
        EXPECT_THROW(list.RemoveItem(bad), std::out_of_range) << bad;
        EXPECT_THROW(list.SetSelected(bad, true), std::out_of_range) << bad;
        EXPECT_THROW(static_cast<void>(list.Selected(bad)), std::out_of_range) << bad;
    }
    // SetListIndex has a wider range than the other calls: -1 is allowed and means no current
    // item, so its lowest bad value is -2.
    for (const int bad : {-2, 2})
        EXPECT_THROW(list.SetListIndex(bad), std::out_of_range) << bad;
    EXPECT_EQ(list.Items(), (Texts{"a", "b"})) << "a refused call changes nothing";
    list.SetListIndex(-1);
    EXPECT_EQ(list.ListIndex(), -1);
}

TEST(ListModel, ListenersHearEveryChangeOfItemsOrSelection) {
    FakeLocale locale;
    ListModel list(locale, false);
    int told = 0;
    list.onChanged = [&] { ++told; };
    // The steps build on each other and must run in this order: selecting index 1 needs both
    // items, and the removal leaves one item for Clear to take away. Each step may notify exactly
    // once.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"add", [&] { list.AddItem("a"); }},
        {"add another", [&] { list.AddItem("b"); }},
        {"select", [&] { list.SetSelected(1, true); }},
        {"unselect", [&] { list.SetSelected(1, false); }},
        {"remove", [&] { list.RemoveItem(0); }},
        {"clear", [&] { list.Clear(); }},
    };
    for (const auto& [name, step] : steps) {
        const int before = told;
        step();
        EXPECT_EQ(told, before + 1) << name;
    }

    list.AddItem("c");
    // Taken after the add, so that only the two calls below could raise the count.
    const int before = told;
    list.SetSelected(0, false); // already unselected
    list.SetListIndex(0);
    EXPECT_EQ(told, before) << "no change, no notice; the focus is not a change of items";
}

// ---- SaveL and LoadL ----

TEST(KeepListFile, SaveWritesItemsInListOrderWithCrLf) {
    ListWorld w;
    ListModel list(w.locale, true);
    list.AddItem("b");
    list.AddItem("a");
    SaveL(list, kListPath, w.files, w.log, w.run);
    EXPECT_EQ(w.files.Text(kListPath), "a\r\nb\r\n");
    EXPECT_EQ(w.log.Procedure(), "SaveL");
    // The count runs on within one world: 1 after this save and 2 after the empty list's save, so
    // even writing nothing lets events run.
    EXPECT_EQ(w.yields, 1);

    // An empty list must replace the earlier two lines with an empty file, not leave them
    // standing.
    ListModel empty(w.locale, false);
    SaveL(empty, kListPath, w.files, w.log, w.run);
    EXPECT_EQ(w.files.Text(kListPath), "");
    EXPECT_EQ(w.yields, 2);
    EXPECT_EQ(w.Log(), "") << "successful saves log nothing";
}

TEST(KeepListFile, LoadSplitsFieldsAtCommasAndLineEnds) {
    struct Case {
        const char* name;
        std::string bytes;
        Texts items;
    };
    // A comma and a line end both close a field. Blanks around a field are dropped, but those
    // inside quotes are kept. A comma at the end opens one more, empty field, while a line end at
    // the end does not: "a," gives a and an empty item, "a" with CR LF gives only a. A quote has
    // meaning only when it starts the field, so a""b keeps both quotes, whereas """" in full is
    // one quoted field holding a single quote.
    const std::vector<Case> cases = {
        {"final CR LF opens no empty line", "a\r\nb\r\n", {"a", "b"}},
        {"blank line inside", "a\r\n\r\nb", {"a", "", "b"}},
        {"blank line at the end", "a\r\n\r\n", {"a", ""}},
        {"comma and blank", "x, y", {"x", "y"}},
        {"trailing comma", "a,", {"a", ""}},
        {"empty file", "", {}},
        {"only a line end", "\r\n", {""}},
        {"LF line ends", "a\nb\n", {"a", "b"}},
        {"CR-only line ends", "a\rb\r\rc", {"a", "b", "", "c"}},
        {"mixed line ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"leading and trailing spaces trimmed", "   spaced  \r\n\t tabbed", {"spaced", "tabbed"}},
        {"quoted comma", "\"a,b\",c\r\n", {"a,b", "c"}},
        {"quoted after blanks", "  \"q\"\r\n", {"q"}},
        {"quoted blanks kept", "\" a \"\r\n", {" a "}},
        {"quoted line end", "\"one\r\ntwo\"\r\nthree", {"one\r\ntwo", "three"}},
        {"blanks after the closing quote", "\"a\"  ,b\r\n\"c\"\t\r\n", {"a", "b", "c"}},
        {"quote inside a bare field is text", "say \"hi\"\r\n", {"say \"hi\""}},
        {"doubled quote in a bare field stays doubled", "a\"\"b\r\n", {"a\"\"b"}},
        {"empty quoted field", "\"\",x", {"", "x"}},
        {"doubled quote inside quotes is one quote", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"only a doubled quote inside quotes", "\"\"\"\"\r\n", {"\""}},
        {"quote, comma and line end inside quotes",
         "\"/u/\"\"Q\"\", d\r\n/\"\r\n",
         {"/u/\"Q\", d\r\n/"}},
    };
    for (const Case& c : cases) {
        // A new world for each case keeps the yield count at 1 and the procedure name free of
        // earlier cases.
        ListWorld w;
        EXPECT_EQ(w.Load(c.bytes), c.items) << c.name;
        EXPECT_EQ(w.log.Procedure(), "LoadL") << c.name;
        EXPECT_EQ(w.yields, 1) << c.name;
    }
}

TEST(KeepListFile, LoadAddsThroughTheListSoASortedListSorts) {
    ListWorld w;
    // The file order is c, A, b, a. Sorting ignores case, and A stays ahead of a because it was
    // read first.
    EXPECT_EQ(w.Load("c\r\nA\r\nb, a\r\n", true), (Texts{"A", "a", "b", "c"}));
}

TEST(KeepListFile, LoadClearsTheListEvenWhenTheFileIsMissing) {
    ListWorld w;
    // The list starts with items so that an empty result proves they were cleared, not merely that
    // nothing was read.
    ListModel list = Filled(w.locale, {"old", "items"});
    LoadL(list, "/nowhere/list.txt", w.files, w.log, w.run);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(w.log.Procedure(), "LoadL");
    EXPECT_EQ(w.yields, 1);
    EXPECT_EQ(w.Log(), "") << "a missing list is not an error";

    w.files.Put(kListPath, "new\r\n");
    LoadL(list, kListPath, w.files, w.log, w.run);
    EXPECT_EQ(list.Items(), (Texts{"new"})) << "loading replaces, never appends";
}

// Items that bare writing would change travel in quotes, a quote inside them doubled; all others
// are written byte for byte, as they always were.
TEST(KeepListFile, SavedItemsLoadBackUnchanged) {
    struct Case {
        const char* name;
        Texts items;
        std::string bytes;
    };
    // The bytes are checked as well as the round trip, since a writer that quoted everything would
    // also load back correctly. Blanks force quotes only at the ends of an item, so "a b" stays
    // bare and " lead" does not. An empty item is written as a bare line end, which tells a list
    // with one empty item from an empty list.
    const std::vector<Case> cases = {
        {"plain items stay bare",
         {"C:\\Temp\\keep.txt", "/home/u/a b/", "x"},
         "C:\\Temp\\keep.txt\r\n/home/u/a b/\r\nx\r\n"},
        {"comma", {"a,b", "c"}, "\"a,b\"\r\nc\r\n"},
        {"quote", {"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {"quote first", {"\"x\""}, "\"\"\"x\"\"\"\r\n"},
        {"a lone quote", {"\""}, "\"\"\"\"\r\n"},
        {"quote and comma",
         {"/home/u/Docs/\"Q\", draft/"},
         "\"/home/u/Docs/\"\"Q\"\", draft/\"\r\n"},
        {"LF", {"one\ntwo", "three"}, "\"one\ntwo\"\r\nthree\r\n"},
        {"CR", {"one\rtwo"}, "\"one\rtwo\"\r\n"},
        {"CR LF", {"one\r\ntwo"}, "\"one\r\ntwo\"\r\n"},
        {"line end last", {"/home/u/Docs/\n"}, "\"/home/u/Docs/\n\"\r\n"},
        {"leading blank", {" lead"}, "\" lead\"\r\n"},
        {"trailing blank", {"trail "}, "\"trail \"\r\n"},
        {"leading tab", {"\tlead"}, "\"\tlead\"\r\n"},
        {"trailing tab", {"trail\t"}, "\"trail\t\"\r\n"},
        {"only blanks", {"   "}, "\"   \"\r\n"},
        {"inner blank and tab stay bare", {"a b", "a\tb"}, "a b\r\na\tb\r\n"},
        {"empty items", {"", "a", ""}, "\r\na\r\n\r\n"},
        {"single empty item", {""}, "\r\n"},
        {"empty list", {}, ""},
        {"non-ASCII",
         {"/home/\xc3\xbc/Caf\xc3\xa9, \xe6\x97\xa5\xe6\x9c\xac/", "na\xc3\xafve"},
         "\"/home/\xc3\xbc/Caf\xc3\xa9, \xe6\x97\xa5\xe6\x9c\xac/\"\r\nna\xc3\xafve\r\n"},
    };
    for (const Case& c : cases) {
        ListWorld w;
        // Unsorted lists on both sides, so the file and the loaded items follow the order given in
        // the case.
        ListModel saved = Filled(w.locale, c.items);
        SaveL(saved, kListPath, w.files, w.log, w.run);
        EXPECT_EQ(w.files.Text(kListPath), c.bytes) << c.name;
        ListModel loaded(w.locale, false);
        EXPECT_TRUE(LoadL(loaded, kListPath, w.files, w.log, w.run)) << c.name;
        EXPECT_EQ(loaded.Items(), c.items) << c.name;
        EXPECT_EQ(w.Log(), "") << c.name;
    }
}

// What the earlier writer wrote for the items it could write reads back as those items still.
TEST(KeepListFile, FilesFromTheEarlierWriterReadAsBefore) {
    ListWorld w;
    // Holds two spellings of an empty item, a blank line and a pair of quotes, and both must read
    // as an empty text. The quotes in say "hi" are bare text because they do not start the field.
    const std::string bytes = "\"a,b\"\r\n\" lead\"\r\n\"trail \"\r\n\"   \"\r\na b\r\n"
                              "say \"hi\"\r\n\r\nC:\\x\r\ntab\there\r\n\"\"\r\n";
    EXPECT_EQ(w.Load(bytes), (Texts{"a,b", " lead", "trail ", "   ", "a b", "say \"hi\"", "",
                                    "C:\\x", "tab\there", ""}));
    EXPECT_EQ(w.Log(), "");
}

// A file that cannot be read, is not text, or is not in the list format is not used and never
// written over: what it holds may be the only copy of what the user meant.
TEST(KeepListFile, AnUntrustworthyFileIsNotUsedAndNeverSavedOver) {
    struct Case {
        const char* name;
        std::string bytes; // the file's contents, unless folder
        bool folder;
        const char* why;
    };
    // The NUL is appended as a separate char because a string built from a plain literal would end
    // at it. Entries are counted from 1 across commas and line ends: in the unclosed case, a is
    // entry 1 and the quote opens entry 2.
    const std::vector<Case> cases = {
        {"not UTF-8", "good\r\ncaf\xe9\r\n", false, " is not a text file"},
        {"a NUL inside an entry", std::string("good\r\n/a") + '\0' + "b\r\n", false,
         " holds a NUL character"},
        {"text after a closing quote", "\"/home/u/Docs/\"Q\", draft/\"\r\n", false,
         " has text after the closing quote of entry 1"},
        {"a quote never closed", "a\r\n\"b,c\r\nd", false,
         " has a quote that is never closed in entry 2"},
        {"a folder in its place", "", true, " is a folder, not a list file"},
    };
    for (const Case& c : cases) {
        ListWorld w;
        // A file placed below the list path makes that path a folder.
        if (c.folder)
            w.files.Put(kListPath + "/inside.txt", "the folder's own file");
        else
            w.files.Put(kListPath, c.bytes);
        // A snapshot of the files, compared after the save, would also reveal a stray extra file,
        // not just changed contents.
        const auto before = w.files.Files();
        ListModel list = Filled(w.locale, {"stale"});
        EXPECT_FALSE(LoadL(list, kListPath, w.files, w.log, w.run)) << c.name;
        EXPECT_EQ(list.Items(), Texts{}) << c.name << ": nothing of it is used";
        EXPECT_NE(w.Log().find(kListPath + c.why), std::string::npos) << c.name << "\n" << w.Log();

        // The new item is one SaveL could write without trouble, so the refusal comes from the
        // file that could not be used, not from what the list holds.
        list.AddItem("added later");
        SaveL(list, kListPath, w.files, w.log, w.run);
        EXPECT_EQ(w.files.Files(), before) << c.name << ": the file is left as it was";
        EXPECT_EQ(w.files.HasFolder(kListPath), c.folder) << c.name;
        EXPECT_NE(w.Log().find(kListPath + " is not saved"), std::string::npos) << c.name << "\n"
                                                                                << w.Log();
        // One for the refused load and one for the refused save.
        EXPECT_EQ(w.yields, 2) << c.name;

        // Mended, it is read and saved again.
        w.files.Put(kListPath, "mended\r\n");
        EXPECT_TRUE(LoadL(list, kListPath, w.files, w.log, w.run)) << c.name;
        EXPECT_EQ(list.Items(), Texts{"mended"}) << c.name;
        // A successful load lifts the refusal on this same list, so the next save goes through.
        list.AddItem("more");
        SaveL(list, kListPath, w.files, w.log, w.run);
        EXPECT_EQ(w.files.Text(kListPath), "mended\r\nmore\r\n") << c.name;
    }
}

// An item that would not read back as itself is not written at all: the old file stays whole.
TEST(KeepListFile, ASaveThatWouldNotReadBackWritesNothing) {
    const struct {
        const char* name;
        std::string item;
    } cases[] = {
        {"a NUL", std::string("/home/u/a") + '\0' + "b"},
        {"not UTF-8", "caf\xe9"},
    };
    for (const auto& c : cases) {
        ListWorld w;
        w.files.Put(kListPath, "old\r\n");
        // The bad item comes second: the message must name entry 2, and the good first entry must
        // not reach the file either.
        ListModel list = Filled(w.locale, {"fine", c.item});
        SaveL(list, kListPath, w.files, w.log, w.run);
        EXPECT_EQ(w.files.Text(kListPath), "old\r\n") << c.name;
        EXPECT_NE(w.Log().find(kListPath + " is not saved: entry 2 would not read back as itself"),
                  std::string::npos)
            << c.name << "\n"
            << w.Log();
        EXPECT_EQ(w.yields, 1) << c.name;
    }
}

TEST(KeepListFile, FailedSaveKeepsTheOldFileAndIsLogged) {
    ListWorld w;
    w.files.Put(kListPath, "old\r\n");
    // Affects only the list files. The log has its own file system and can still be written, so no
    // log failure is expected below.
    w.files.failWrites = true;
    ListModel list = Filled(w.locale, {"new"});
    SaveL(list, kListPath, w.files, w.log, w.run);
    EXPECT_EQ(w.files.Text(kListPath), "old\r\n");
    // The logged line joins the error number, its text and the name of the procedure that was
    // running.
    EXPECT_NE(w.Log().find("\tError: 70 - Permission denied occured in SaveL\r\n"),
              std::string::npos)
        << w.Log();
    EXPECT_TRUE(w.logFailures.empty());
    EXPECT_EQ(w.yields, 1);
}

// The erase lists' entries are paths from "/": any other would act on the current folder.
TEST(KeepListFile, AnEraseListTakesOnlyAbsolutePaths) {
    const struct {
        const char* name;
        std::string bytes;
        std::string fault; // empty: read
    } cases[] = {
        {"absolute paths", "/a/\r\n\"/b, c\"\r\n", ""},
        {"empty file", "", ""},
        {"relative", "/a/\r\nb/\r\n", " holds an entry that is not an absolute path (entry 2)"},
        {"empty entry", "/a/\r\n\r\n", " holds an entry that is not an absolute path (entry 2)"},
        {"blank before the slash, quoted", "\" /a/\"\r\n",
         " holds an entry that is not an absolute path (entry 1)"},
    };
    for (const auto& c : cases) {
        ListWorld w;
        w.files.Put(kListPath, c.bytes);
        ListModel list(w.locale, false);
        // The extra argument turns on the check for absolute paths, and the load must succeed
        // exactly when the case names no fault.
        EXPECT_EQ(LoadL(list, kListPath, w.files, w.log, w.run, ListEntries::AbsolutePaths),
                  c.fault.empty())
            << c.name;
        EXPECT_EQ(list.Refused(), !c.fault.empty()) << c.name;
        if (c.fault.empty()) {
            EXPECT_EQ(w.Log(), "") << c.name;
            continue;
        }
        EXPECT_EQ(list.Count(), 0) << c.name;
        EXPECT_EQ(list.RefusedFile(), kListPath) << c.name;
        // The fault text starts with a space so that it can follow the path in the log. The list
        // stores the reason without it, hence the cut of one character.
        EXPECT_EQ(list.RefusedReason(), c.fault.substr(1)) << c.name;
        EXPECT_NE(w.Log().find(kListPath + c.fault + "; it is left as it is and not used"),
                  std::string::npos)
            << c.name << "\n"
            << w.Log();
        // The same file as a keep list is only text.
        EXPECT_TRUE(LoadL(list, kListPath, w.files, w.log, w.run)) << c.name;
        // The same list object was refused just before, so this shows that a later accepted load
        // resets the flag.
        EXPECT_FALSE(list.Refused()) << c.name;
    }

    ListWorld w;
    w.files.Put(kListPath, "/old/\r\n");
    // Saving applies the same rule as loading: b/ is entry 2 and does not start with a slash, so
    // the old file must remain even though /a/ is fine.
    ListModel list = Filled(w.locale, {"/a/", "b/"});
    EXPECT_FALSE(SaveL(list, kListPath, w.files, w.log, w.run, ListEntries::AbsolutePaths));
    EXPECT_EQ(w.files.Text(kListPath), "/old/\r\n");
    EXPECT_NE(w.Log().find(kListPath + " is not saved: entry 2 is not an absolute path"),
              std::string::npos)
        << w.Log();
}

// ---- SearchList ----

TEST(KeepListFile, SearchTrimsTheTextAndIgnoresCase) {
    struct Case {
        const char* name;
        std::string text;
        bool found;
        std::string trimmed;
        int index;
    };
    // The list holds world, hello, padded with blanks, HELLO and an empty item, at 0 to 4. HELLO
    // gives 1, not 3, as the first match wins even when a later one has the same case. A failed
    // search leaves the index at the 77 it was given.
    const std::vector<Case> cases = {
        {"blanks and case", "  HELLO ", true, "HELLO", 1},
        {"item's own blanks ignored", "padded", true, "padded", 2},
        {"first of two matches", "Hello", true, "Hello", 1},
        {"not found", "  help ", false, "help", 77},
        {"empty text finds the empty item", "   ", true, "", 4},
        {"part of an item is no match", "ell", false, "ell", 77},
    };
    ListWorld w;
    const ListModel list = Filled(w.locale, {"world", "hello", "  padded ", "HELLO", ""});
    for (const Case& c : cases) {
        // SearchList trims the text in place, so it works on a copy, and the trimmed form is
        // expected back even when nothing is found.
        std::string text = c.text;
        int index = 77;
        EXPECT_EQ(SearchList(list, text, index, w.locale, w.log), c.found) << c.name;
        EXPECT_EQ(text, c.trimmed) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_EQ(w.log.Procedure(), "SearchList");
    }
}

// ---- Selecting and moving ----

TEST(KeepListFile, MoveSelectedItemsInOrderAndRemovesThem) {
    FakeLocale locale;
    ListModel from = Filled(locale, {"one", "two", "three", "four"});
    ListModel to = Filled(locale, {"zero"});
    // A selection in the target, at index 0, must survive the move and must not spread to the
    // items that arrive.
    to.SetSelected(0, true);
    from.SetSelected(1, true);
    // Taking out two at index 1 shifts four from 3 to 2, so a move that removed by the original
    // positions from the front would miss it.
    from.SetSelected(3, true);
    MoveSelectedItems(from, to);
    EXPECT_EQ(from.Items(), (Texts{"one", "three"}));
    EXPECT_EQ(from.SelCount(), 0);
    EXPECT_EQ(to.Items(), (Texts{"zero", "two", "four"}));
    EXPECT_EQ(to.SelectedIndices(), (std::vector<int>{0})) << "moved items arrive unselected";

    // A sorted target places the items by its own order, so d, c, b, a arrives as a, b, c, d.
    ListModel sorted(locale, true);
    ListModel source = Filled(locale, {"d", "c", "b", "a"});
    SelectAllItems(source);
    EXPECT_EQ(source.SelCount(), 4);
    MoveSelectedItems(source, sorted);
    EXPECT_EQ(source.Count(), 0);
    EXPECT_EQ(sorted.Items(), (Texts{"a", "b", "c", "d"}));
}

TEST(KeepListFile, MovingNothingChangesNothing) {
    FakeLocale locale;
    ListModel empty(locale, false);
    ListModel to = Filled(locale, {"x"});
    // One counter serves the listeners of all three lists, so the final zero shows that neither
    // selecting in an empty list nor moving without a selection sends a notice.
    int told = 0;
    empty.onChanged = [&] { ++told; };
    to.onChanged = [&] { ++told; };
    SelectAllItems(empty);
    MoveSelectedItems(empty, to);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(to.Items(), (Texts{"x"}));

    ListModel unselected = Filled(locale, {"a", "b"});
    unselected.onChanged = [&] { ++told; };
    MoveSelectedItems(unselected, to);
    EXPECT_EQ(unselected.Items(), (Texts{"a", "b"}));
    EXPECT_EQ(to.Items(), (Texts{"x"}));
    EXPECT_EQ(told, 0);
}

} // namespace
} // namespace nimbrel::test
