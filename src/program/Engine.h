#pragma once

// The cleaners built so far, around one context, with their places in the run bound. The hooks
// the context calls into them are given by ModelRoot, which makes the two together.

#include "core/Context.h"
#include "erase/FileLists.h"
#include "erase/FreeSpaceWiper.h"
#include "erase/SecureEraser.h"
#include "erase/SetErasers.h"
#include "ie/IeHistoryCleaner.h"
#include "ie/IeKeepLoaders.h"
#include "ie/IndexDatCleaner.h"
#include "ie/TypedUrlsAutoComplete.h"
#include "ie/UrlCacheCleaners.h"
#include "keeplists/KeepLists.h"
#include "keeplists/ListModel.h"
#include "plugins/PluginList.h"
#include "plugins/PluginRunner.h"
#include "program/LeftoverSaves.h"
#include "traces/AolCleaners.h"
#include "traces/NetscapeCleaners.h"
#include "traces/OutlookExpressMail.h"
#include "traces/OutlookMail.h"
#include "traces/ProfileSearch.h"
#include "traces/RecycleBinClipboard.h"
#include "traces/WindowsLists.h"

#include <functional>
#include <memory>

namespace nimbrel {

class Engine {
public:
    explicit Engine(Context& context);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    Context& ctx;
    ListModel lstFiles;
    ListModel lstDirs;
    SecureEraser eraser;
    SetErasers setErasers;
    FileLists fileLists;
    KeepLists keepLists;
    WindowsLists windowsLists;
    RecycleBinClipboard recycleBinClipboard;
    OutlookMail outlookMail;
    TypedUrlsAutoComplete typedUrls;
    IndexDatCleaner indexDat;
    LeftoverSaves leftoverSaves;
    UrlCacheCleaners urlCache;
    IeKeepLoaders ieLoaders;
    IeHistoryCleaner ieHistory;
    ProfileSearch profileSearch;
    NetscapeCleaners netscape;
    OutlookExpressMail outlookExpress;
    AolCleaners aol;
    PluginList pluginList;
    PluginRunner pluginRunner;
    // The wipe of free space, where the platform gives the file system's facts.
    std::unique_ptr<FreeSpaceWiper> wiper;

    // The wipe of the free space of the file system holding the machine's drive, made one way
    // for the window and the headless mode: its plan (what the file system is, what the wipe
    // cannot reach) and the level the options hold now are given to agree before anything is
    // written, which may say no; then the wipe runs as a run, holding the machine's run lock,
    // with Stop shown, its rows in the task log.
    struct FreeSpaceRun {
        enum class Result {
            NoWiper,  // the platform gives no file system's facts
            Declined, // agree said no: nothing ran
            NotRun,   // another run holds the machine and waiting was not wanted, or the lock
                      // was refused (said in a box)
            Ran,
        };
        Result result = Result::NoWiper;
        FreeSpaceWiper::Plan plan;
        FreeSpaceWiper::Outcome outcome;
    };
    using AgreeToWipe = std::function<bool(const FreeSpaceWiper::Plan& plan, int passes)>;
    FreeSpaceRun WipeFreeSpace(const AgreeToWipe& agree);

    // Start-up's loading of the lists, before any run.
    void LoadLists();
    // Start-up's erasing of the temporary files that killed saves left, once the options are
    // loaded (at their deletion level) and before the first run.
    void EraseLeftoverSaves();
    // Start-up's reading of the program's state, in one order for the window and the headless
    // mode: the lists, the options, the leftover saves, then the environment values.
    // beforeEnvironment runs just before those (the window closes its loading window there).
    void LoadState(const std::function<void()>& beforeEnvironment = nullptr);
};

} // namespace nimbrel
