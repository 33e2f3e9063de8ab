#pragma once

// The question the first Start of a session asks on a machine: what the cleaning will reach (the
// machine folder or Wine prefix, the deletion level, and what it clears outside the machine: the
// desktop's Trash, the clipboard, the recently-used list), with "Don't ask again". Only the
// window's Start button asks; the tray's "Perform Cleaning", the hot key, the scheduler, the
// session's end and the start-up run go ahead as they always did.

#include "core/CleaningOptions.h"
#include "core/SettingsStore.h"
#include "platform/IMachine.h"

#include <functional>
#include <string>

namespace nimbrel {

class StartConfirmation {
public:
    // Kept beside the start-up settings; "1" means the question is not asked any more.
    static constexpr const char* kSection = "Startup";
    static constexpr const char* kKey = "DontAskBeforeCleaning";

    struct Answer {
        bool proceed = false;      // OK; Cancel (or closing the box) runs nothing
        bool dontAskAgain = false; // the tick, stored only with OK
    };
    using Ask = std::function<Answer(const std::string& caption, const std::string& text)>;

    StartConfirmation(const CleaningOptions& options, const IMachine& machine,
                      SettingsStore& settings)
        : m_options(options), m_machine(machine), m_settings(settings) {}

    // Whether the next Start asks: not after OK in this session, nor once "Don't ask again" was
    // stored for the machine.
    bool WillAsk() const;
    // Asks when it should; true when the run may go ahead.
    bool Confirm(const Ask& ask);

    std::string Caption() const { return "[Nimbrel] - Start Cleaning"; }
    // What the box says, from the options as they stand now.
    std::string Text() const;

private:
    const CleaningOptions& m_options;
    const IMachine& m_machine;
    SettingsStore& m_settings;
    bool m_confirmed = false;
};

} // namespace nimbrel
