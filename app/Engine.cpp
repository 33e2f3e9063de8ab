/*
 * Builds the cleaners from one context's services and binds five named steps of its cleaning run
 * to their methods. Binding calls no cleaner; each lambda does its work when it is invoked.
 */
#include "Engine.h"

namespace nimbrel {

// Members are built in the header's order, not this list's, so lstFiles, lstDirs and eraser must
// stay declared above the members that are handed them.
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
                                    context.platform.machine.ProgramFolder(), lstFiles, lstDirs}) {
    // The lambdas capture this, so the engine must still exist whenever a bound step is called.
    CleaningRun& run = ctx.cleaning;
    run.Bind("ClearDirs", [this] { setErasers.ClearDirs(); });
    run.Bind("SaveFolderList", [this] { fileLists.SaveDirs(); });
    run.Bind("CleanWindTemp", [this] { setErasers.CleanWindTemp(); });
    run.Bind("EradicateFiles", [this] { setErasers.EradicateFiles(); });
    run.Bind("SaveFileList", [this] { fileLists.SaveFiles(); });
}

} // namespace nimbrel
