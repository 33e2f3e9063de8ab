#pragma once

// Everything that acts without the user at the window: the scheduler, the hot keys, hiding in
// the tray or out of sight, and the desktop-wide actions.

#include "automation/HotKeys.h"
#include "automation/ScheduledCleaning.h"
#include "automation/Stealth.h"
#include "automation/SystemActions.h"
#include "core/Context.h"
#include "platform/IDesktopSession.h"
#include "platform/IKeyState.h"

#include <functional>

namespace nimbrel {

// The desktop services only the window uses.
struct DesktopServices {
    IKeyState& keys;
    IDesktopSession& session;
};

class Automation {
public:
    // startRun starts a run as the Start button does (first tab, settings saved, the run).
    Automation(Context& ctx, ITrayWindow& window, DesktopServices desktop,
               std::function<void()> startRun)
        : system(desktop.session, ctx.probes, ctx.log),
          stealth(window, desktop.session, ctx.settings, ctx.log, system,
                  ctx.environment.OsDescription),
          hotKeys(desktop.keys, ctx.options, ctx.run, ctx.cleaning, window, stealth, system),
          scheduling(ctx.scheduler, ctx.options, ctx.run, std::move(startRun)) {}
    Automation(const Automation&) = delete;
    Automation& operator=(const Automation&) = delete;

    SystemActions system;
    Stealth stealth;
    HotKeys hotKeys;
    ScheduledCleaning scheduling;
};

} // namespace nimbrel
