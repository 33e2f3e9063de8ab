#pragma once

// Everything the main window drives: the model's state and cleaners, the life cycle and the
// window's own handlers. The model root makes it (ModelRoot::MakeProgram) and owns it; the window
// asks for it as it is built, handing itself in as the view.

#include "automation/Automation.h"
#include "program/Engine.h"
#include "program/KeepTab.h"
#include "program/LifeCycle.h"
#include "program/LogPanel.h"
#include "program/ModelRoot.h"
#include "program/StartConfirmation.h"

namespace nimbrel {

class Program {
    // Only the model root makes one: there is one program over a model, and it owns it.
    friend class ModelRoot;
    Program(ModelRoot& model, IMainWindowView& view, IInstanceLock& instance,
            DesktopServices desktop)
        : ctx(model.ctx), engine(model.engine), lifeCycle(engine, view, instance),
          logPanel(ctx, view), keepTab(ctx, engine.keepLists, engine.ieLoaders, view),
          automation(ctx, view, desktop, [this] { lifeCycle.StartCleaning(); }),
          startConfirmation(ctx.options, ctx.platform.machine, ctx.settings) {}

public:
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    Context& ctx;
    Engine& engine;
    LifeCycle lifeCycle;
    LogPanel logPanel;
    KeepTab keepTab;
    Automation automation;
    // Asked by the Start button only.
    StartConfirmation startConfirmation;
};

} // namespace nimbrel
