// nimbrel-demo: builds a demo machine, a machine folder and a sandboxed home holding sample traces
// in every place a built cleaner looks, so that a cleaning run on it shows each cleaner at work.
//
//   nimbrel-demo DIR     makes DIR/machine, DIR/home and DIR/outside (replacing any old ones)
//
// Then:  HOME=DIR/home XDG_...=DIR/home/...  nimbrel --clean --machine DIR/machine

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/RunState.h"
#include "core/SettingsStore.h"
#include "keeplists/KeepListFile.h"
#include "keeplists/ListModel.h"
#include "platform/linux/HiveRegistry.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/MachineFolder.h"
#include "platform/linux/QtLocale.h"
#include "platform/WinTypes.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = std::filesystem;
using namespace nimbrel;

namespace {

void Plant(const fs::path& path, std::size_t size, char fill = 'd') {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

void Plant(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]).empty() || std::string(argv[1])[0] == '-') {
        std::cerr << "usage: nimbrel-demo DIR\n";
        return 2;
    }
    const fs::path root = fs::absolute(argv[1]);
    const fs::path home = root / "home";
    const fs::path outside = root / "outside";
    for (const fs::path& old : {root / "machine", home, outside})
        fs::remove_all(old);
    for (const char* sub : {".local/share", ".config", ".cache", ".local/state"})
        fs::create_directories(home / sub);

    std::string error;
    auto machine = MachineFolder::Open((root / "machine").string(), error);
    if (!machine) {
        std::cerr << "nimbrel-demo: " << error << "\n";
        return 1;
    }

    // Files outside the machine that links inside it point at: a cleaning must leave them whole.
    Plant(outside / "keep-me.txt", "This file is the target of a link in the temporary folder.\n");
    Plant(outside / "Shared" / "notes.txt", "A folder linked from the temporary folder.\n");

    // The temporary folder: files, hidden files, nested folders, and links to the outside.
    const fs::path temp = machine->TempFolder();
    Plant(temp / "~DF1A2B.tmp", 4096);
    Plant(temp / "install.log", "setup finished\n");
    Plant(temp / ".session-cache", 1500);
    Plant(temp / "Unpacked" / "readme.txt", "unpacked archive\n");
    Plant(temp / "Unpacked" / "bin" / "tool.dat", 20000);
    fs::create_symlink(outside / "keep-me.txt", temp / "link-to-keep-me.txt");
    fs::create_directory_symlink(outside / "Shared", temp / "Unpacked" / "shared-link");

    // The user's own lists: files and folders to erase.
    const fs::path docs = fs::path(*machine->SpecialFolder(CSIDL_PROFILE)) / "My Documents";
    Plant(docs / "bank statement.pdf", 30000);
    Plant(docs / "report, final.doc", 12000); // a comma in the name: the list keeps it whole
    Plant(docs / "Old Project" / "plan.txt", "old plans\n");
    Plant(docs / "Old Project" / "Drafts" / "draft1.txt", 2500);
    Plant(docs / "keep.txt", "not on any list: survives the run\n");

    LinuxFileSystem files(machine->Root());
    QtLocale locale;
    RunState run;
    DiagnosticLog log(files, *machine, locale, machine->ProgramFolder() + "/error.log", nullptr);
    ListModel lstFiles(locale, false);
    lstFiles.AddItem((docs / "bank statement.pdf").string());
    lstFiles.AddItem((docs / "report, final.doc").string());
    ListModel lstDirs(locale, false);
    lstDirs.AddItem((docs / "Old Project").string() + "/");
    SaveL(lstFiles, machine->ProgramFolder() + "/lstFiles.dat", files, log, run);
    SaveL(lstDirs, machine->ProgramFolder() + "/lst.dat", files, log, run);

    // Options: the high deletion level, and the lists emptied once erased.
    HiveRegistry registry(machine->RegistryFolder(), machine->IsNtFamily(),
                          [](const std::string& problem) { std::cerr << problem << "\n"; });
    SettingsStore settings(registry);
    settings.SaveSetting(kAppName, "EraseSettings", "NoOverWrites", " 7");
    settings.SaveSetting(kAppName, "EraseSettings", "TempFiles", "1");
    settings.SaveSetting(kAppName, "EraseSettings", "DelFiles", "1");
    settings.SaveSetting(kAppName, "EraseSettings", "DelDirs", "1");

    std::cout << "demo machine: " << machine->Root() << "\n"
              << "sandboxed home: " << home.string() << "\n";
    return 0;
}
