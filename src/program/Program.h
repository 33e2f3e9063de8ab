#pragma once

// Everything the main window drives: the context's state, the cleaners, the life cycle and the
// window's own handlers. The window makes one and hands itself in as the view.

#include "automation/Automation.h"
#include "program/Engine.h"
#include "program/KeepTab.h"
#include "program/LifeCycle.h"
#include "program/LogPanel.h"
#include "program/StartConfirmation.h"

namespace nimbrel {

class Program {
public:
    Program(Context& context, IMainWindowView& view, IInstanceLock& instance,
            DesktopServices desktop)
        : ctx(context), engine(context), lifeCycle(engine, view, instance), logPanel(context, view),
          keepTab(context, engine.keepLists, engine.ieLoaders, view),
          automation(context, view, desktop, [this] { lifeCycle.cmdStartCleaning_Click(); }),
          startConfirmation(context.options, context.platform.machine, context.settings) {}
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Context& ctx;
    Engine engine;
    LifeCycle lifeCycle;
    LogPanel logPanel;
    KeepTab keepTab;
    Automation automation;
    // Asked by the Start button only.
    StartConfirmation startConfirmation;
};

} // namespace nimbrel
