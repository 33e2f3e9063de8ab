#include "program/Engine.h"

namespace nimbrel {
namespace {

HistoryStore::Services HistoryServices(Context& context) {
    return HistoryStore::Services{context.platform.urlHistory, context.platform.clock,
                                  context.platform.clockSetter};
}

} // namespace

Engine::Engine(Context& context)
    : ctx(context), lstFiles(context.platform.locale, false),
      lstDirs(context.platform.locale, false),
      eraser(context.platform.files, context.run, context.taskLog, context.log,
             context.platform.clock, context.platform.locale),
      setErasers(SetErasers::Services{context.platform.files, context.platform.machine, eraser,
                                      context.options, context.run, context.taskLog, context.log,
                                      context.platform.clock, context.platform.locale, lstFiles,
                                      lstDirs}),
      fileLists(FileLists::Services{context.platform.files, context.log, context.run,
                                    context.platform.locale, context.platform.messages,
                                    context.platform.machine.ProgramFolder(), lstFiles, lstDirs}),
      keepLists(KeepLists::Services{context.platform.files, context.platform.registry, context.reg,
                                    context.log, context.run, context.platform.locale,
                                    context.platform.machine.ProgramFolder(),
                                    // Start-up reads the history keep list through the
                                    // history's loader, as it always did.
                                    [this] { ieLoaders.LoadHistory(); }}),
      windowsLists(WindowsLists::Services{context.platform.registry, context.platform.shell,
                                          context.run, context.taskLog, context.log,
                                          context.platform.clock, context.platform.locale}),
      recycleBinClipboard(RecycleBinClipboard::Services{
          context.platform.shell, context.platform.clipboard, context.taskLog, context.log,
          context.platform.clock, context.platform.locale}),
      outlookMail(OutlookMail::Services{context.platform.outlook, context.run, context.taskLog,
                                        context.log, context.platform.clock,
                                        context.platform.locale}),
      typedUrls(TypedUrlsAutoComplete::Services{
          context.platform.registry, context.reg, context.platform.shell, context.run,
          context.taskLog, context.log, context.platform.clock, context.platform.locale,
          context.platform.machine.ProgramFolder()}),
      indexDat(IndexDatCleaner::Services{
          context.platform.machine, context.platform.files, context.platform.registry, context.reg,
          context.probes, context.platform.messages, context.run, context.taskLog, context.log,
          context.platform.clock, context.platform.locale}),
      leftoverSaves(LeftoverSaves::Services{context.platform.files, context.platform.machine,
                                            context.log, context.platform.clock,
                                            context.platform.locale}),
      urlCache(UrlCacheCleaners::Services{
          context.platform.urlCache, context.platform.files, eraser, context.options, context.run,
          context.taskLog, context.log, context.platform.clock, context.platform.locale}),
      ieLoaders(IeKeepLoaders::Services{context.platform.urlCache, HistoryServices(context),
                                        context.platform.files, context.log, context.run,
                                        context.platform.locale},
                keepLists),
      ieHistory(IeHistoryCleaner::Services{
          HistoryServices(context), context.run, context.taskLog, context.log,
          context.platform.clock, context.platform.locale, [this] { ieLoaders.LoadHistory(); }}),
      profileSearch(context.platform.files, context.run, context.platform.locale, context.log),
      netscape(NetscapeCleaners::Services{context.reg, context.probes, profileSearch, setErasers,
                                          eraser, context.options, context.run, context.taskLog,
                                          context.log, context.platform.clock,
                                          context.platform.locale}),
      outlookExpress(OutlookExpressMail::Services{context.probes, profileSearch, eraser,
                                                  context.options, context.taskLog, context.log,
                                                  context.platform.clock, context.platform.locale}),
      aol(AolCleaners::Services{context.reg, context.probes, context.platform.files, setErasers,
                                context.platform.messages, context.run, context.taskLog,
                                context.log, context.platform.clock, context.platform.locale}),
      pluginList(PluginList::Services{context.platform.files, context.platform.profile,
                                      context.platform.messages, context.platform.locale,
                                      context.log, context.platform.machine.ProgramFolder(),
                                      context.platform.userPluginFolder}),
      pluginRunner(PluginRunner::Services{
          pluginList, context.platform.registry, context.reg, context.platform.files,
          context.platform.profile, context.platform.messages, setErasers, context.platform.machine,
          context.environment, context.platform.homeFolder, context.run, context.taskLog,
          context.log, context.platform.clock, context.platform.locale}) {
    if (context.platform.freeSpace != nullptr)
        wiper = std::make_unique<FreeSpaceWiper>(FreeSpaceWiper::Services{
            context.platform.files, *context.platform.freeSpace, context.run, context.taskLog,
            context.log, eraser, context.platform.clock, context.platform.locale});
    // In the order Cleaners declares them, which designated initialisers keep.
    ctx.cleaning.cleaners = CleaningRun::Cleaners{
        .runHistory = [this] { windowsLists.ClearRunHistory(); },
        .searchHistory = [this] { windowsLists.ClearFind(); },
        .ieHistory =
            [this] {
                ieHistory.ClearIEHistory(keepLists.lstSafeHistory, keepLists.HistoryReadable());
            },
        .netscapeHistory = [this] { netscape.CleanHistory(); },
        .autoComplete = [this] { typedUrls.ClearAutoComplete(); },
        .autoCompletePass = [this] { typedUrls.ClearAutoCompletePass(); },
        .ieCookies =
            [this] {
                urlCache.ClearNetCookies(keepLists.lstSafeList, keepLists.CookiesReadable());
            },
        .netscapeCookies = [this] { netscape.CleanCookies(); },
        .cookieKeepListLoad = [this] { ieLoaders.LoadCookies(); },
        .ieCache = [this] { urlCache.ClearNetCache(); },
        .netscapeCache = [this] { netscape.CleanCache(); },
        .visitedUrls = [this] { urlCache.ClearVisitedURL(); },
        .typedUrls =
            [this] {
                typedUrls.ClearTypedURLs(keepLists.lstSafeTypedURLs, keepLists.TypedUrlsReadable());
            },
        .mailHistory = [this] { outlookMail.ClearEmailHistory(); },
        .outlookExpressMail = [this] { outlookExpress.ClearDeletedItems(); },
        .netscapeMail = [this] { netscape.CleanMail(); },
        .clipboard = [this] { recycleBinClipboard.ClearClipBoard(); },
        .folderList = [this] { setErasers.EraseFolderList(); },
        .folderListSave = [this] { fileLists.SaveDirs(); },
        .trash = [this] { recycleBinClipboard.EmptyRecycleBin("", true, true, true); },
        .recentDocuments = [this] { windowsLists.ClearRecentDocs(); },
        .tempFiles = [this] { setErasers.CleanTemporaryFolder(); },
        .aolVisited = [this] { aol.CleanVisited(); },
        .aolCache = [this] { aol.CleanCache(); },
        .plugins = [this] { pluginRunner.RunPlugins(); },
        .indexDatFiles = [this] { indexDat.CleanIndexDatFiles(); },
        .fileList = [this] { setErasers.EraseFileList(); },
        .fileListSave = [this] { fileLists.SaveFiles(); },
    };
}

// Reading the history keep list goes through historyLoader, which the constructor has set by now.
void Engine::LoadLists() {
    keepLists.LoadAtStartUp();
    pluginList.LoadPlugins();
    fileLists.Load();
}

void Engine::EraseLeftoverSaves() {
    leftoverSaves.EraseAll(ctx.options.PassesToWrite());
    // A wipe of free space killed in its course left its fill behind (and maybe lowered
    // reserved clusters): the file system is given back before anything else runs.
    if (wiper)
        wiper->RemoveLeftover(ctx.platform.machine.DriveC());
}

Engine::FreeSpaceRun Engine::WipeFreeSpace(const AgreeToWipe& agree) {
    FreeSpaceRun made;
    if (!wiper)
        return made;
    const std::string drive = ctx.platform.machine.DriveC();
    // The level as it stands now, asked about and written: the two cannot differ.
    const int passes = ctx.options.PassesToWrite();
    made.plan = wiper->Examine(drive);
    if (agree && !agree(made.plan, passes)) {
        made.result = FreeSpaceRun::Result::Declined;
        return made;
    }
    const bool ran = ctx.cleaning.RunHoldingLock([&] {
        ctx.log.Trace("--------------------Started Wipe Free Space--------------------");
        made.outcome = wiper->Wipe(drive, passes);
    });
    made.result = ran ? FreeSpaceRun::Result::Ran : FreeSpaceRun::Result::NotRun;
    return made;
}

// The options come before the erasing, which needs their deletion level. If a step throws,
// beforeEnvironment may not have run, so a caller that closes a window there must be ready to
// close it itself.
void Engine::LoadState(const std::function<void()>& beforeEnvironment) {
    LoadLists();
    ctx.LoadOptions();
    EraseLeftoverSaves();
    // Calling an empty std::function throws, and the default argument is empty.
    if (beforeEnvironment)
        beforeEnvironment();
    ctx.environment = LoadEnvironmentValues(ctx.probes, ctx.log);
}

} // namespace nimbrel
