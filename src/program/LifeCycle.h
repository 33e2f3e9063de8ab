#pragma once

// The program's life: the one-instance rule, the theming manifest, the ordered start-up of the main
// window, the start button, and the way out (cleaning when the desktop session ends, saving the
// settings, removing the tray icon).

#include "platform/IInstanceLock.h"
#include "program/Engine.h"
#include "program/IMainWindowView.h"

#include <string>

namespace nimbrel {

class LifeCycle {
public:
    LifeCycle(Engine& engine, IMainWindowView& view, IInstanceLock& instance)
        : m_engine(engine), m_ctx(engine.ctx), m_view(view), m_instance(instance) {}

    // Main: false when another instance runs (the program then ends silently). startArgument is
    // the first character of what the command line holds besides the program's own options.
    bool Main(const std::string& startArgument);

    void InitializeWindow();
    void LoadWindow();
    // sessionEnding: the desktop session is ending (log off or shut down).
    void BeforeUnload(bool sessionEnding);
    // The window's close box, the session going on: false keeps the window. During a run the
    // user is asked as Stop asks; a Yes stops the run at its next step and the window is to close
    // once the run has ended (CloseAfterRun), a No keeps both.
    bool QueryClose();
    bool CloseAfterRun() const { return m_closeAfterRun; }
    void UnloadWindow();

    // "Start Cleaning >>" (and the tray menu's and the scheduler's runs): the first tab, the
    // settings saved, then the run.
    void StartCleaning();

    bool StartsHidden() const { return m_hidden; }
    const std::string& StartArgument() const { return m_startArgument; }

    // The theming manifest beside the executable, and its one line.
    std::string ManifestPath() const;
    std::string ManifestText() const;

private:
    Engine& m_engine;
    Context& m_ctx;
    IMainWindowView& m_view;
    IInstanceLock& m_instance;
    std::string m_startArgument;
    bool m_hidden = false;
    bool m_loadingShown = false;
    bool m_closeAfterRun = false;
};

} // namespace nimbrel
