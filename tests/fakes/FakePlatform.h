/*
 * Gathers one fake of each kind in a single object and hands the program references to them as a
 * PlatformServices. A test sets up and inspects the members directly while the code under test
 * works on the same objects, so the FakePlatform must outlive whatever uses the services.
 */
#pragma once

// Every platform service as a fake, with the in-memory registry: what engine and window tests give
// the program in place of the system.

#include "core/Context.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeFileSystem.h"
#include "fakes/FakeIeStores.h"
#include "fakes/FakeLocale.h"
#include "fakes/FakeMachine.h"
#include "fakes/FakeOutlook.h"
#include "fakes/FakeRegistry.h"
#include "fakes/FakeRunLock.h"
#include "fakes/FakeFreeSpace.h"
#include "fakes/FakeServices.h"
#include "fakes/FakeTimer.h"

namespace nimbrel::test {

struct FakePlatform {
    // The flag reaches only the registry; the other fakes start from their own defaults.
    explicit FakePlatform(bool ntFamily = true) : registry(ntFamily) {}

    PlatformServices Services() {
        // Designated initializers must keep the order in which PlatformServices declares its
        // fields. The one clock serves both as clock and as clockSetter.
        return PlatformServices{.files = files,
                                .registry = registry,
                                .machine = machine,
                                .clock = clock,
                                .locale = locale,
                                .profile = profile,
                                .messages = messages,
                                .autostart = autostart,
                                .schedulerTimer = timer,
                                .shell = shell,
                                .clipboard = clipboard,
                                .runLock = runLock,
                                .clockSetter = clock,
                                .urlCache = urlCache,
                                .urlHistory = urlHistory,
                                .outlook = outlook,
                                .freeSpace = &freeSpace};
    }

    FakeFileSystem files;
    // Bound to files above, so both share spaceLeft: at 8192 with heldBack 4096, Examine reports
    // 12288 bytes free and 8192 available.
    FakeFreeSpace freeSpace{files};
    FakeRegistry registry;
    FakeMachine machine;
    FakeClock clock;
    FakeLocale locale;
    FakeProfile profile;
    ScriptedMessageBox messages;
    FakeAutostart autostart;
    FakeTimer timer;
    FakeShell shell;
    FakeClipboard clipboard;
    FakeRunLock runLock;
    FakeUrlCache urlCache;
    FakeUrlHistory urlHistory;
    // Neither running nor installed at first, so GetRunning and Create both throw until a test
    // sets those flags.
    FakeOutlook outlook;
};

} // namespace nimbrel::test
