/*
 * Decides whether a cleaning run may go ahead, asking through a callback the caller supplies, and
 * builds the text that is shown. Confirm relies on WillAsk, which combines an in-memory flag with
 * a stored setting; an accepted question sets the flag, and the tick also writes the setting. The
 * text is composed afresh from the options and the machine on every call.
 */
#include "program/StartConfirmation.h"

namespace nimbrel {
namespace {

std::string LevelText(const CleaningOptions& options) {
    const int passes = options.PassesToWrite();
    const std::string count =
        std::to_string(passes) + (passes == 1 ? " pass" : " passes") + " over each file";
    // The level's name follows the raw NoOverWrites value, while the count comes from
    // PassesToWrite; any other value shows the count alone.
    switch (options.NoOverWrites) {
    case 0:
        return "Standard (" + count + ")";
    case 7:
        return "High (" + count + ")";
    case 20:
        return "Maximum (" + count + ")";
    default:
        return count;
    }
}

} // namespace

bool StartConfirmation::WillAsk() const {
    return !m_confirmed && m_settings.GetSetting(kAppName, kSection, kKey, "0") != "1";
}

bool StartConfirmation::Confirm(const Ask& ask) {
    if (!WillAsk())
        return true;
    // An empty callback yields a default Answer, whose proceed is false, so the run is refused.
    const Answer answer = ask ? ask(Caption(), Text()) : Answer{};
    if (!answer.proceed)
        return false; // nothing runs, and the next Start asks again
    m_confirmed = true;
    if (answer.dontAskAgain)
        m_settings.SaveSetting(kAppName, kSection, kKey, "1");
    return true;
}

std::string StartConfirmation::Text() const {
    std::string text = "The cleaning erases what is ticked on the Cleaning tab, and the files and "
                       "folders of your lists, on the " +
                       std::string(m_machine.IsWinePrefix() ? "Wine prefix " : "machine folder ") +
                       m_machine.Root() + ".\n\nDeletion level: " + LevelText(m_options) + ".\n\n";
    std::string outside;
    // Only exactly 1 counts as on; any other value leaves the item out.
    const auto on = [](int flag) { return flag == 1; };
    if (on(m_options.RecBin))
        outside += "\n  - the desktop's Trash (Clear Recycle Bin)";
    if (on(m_options.Clipboard))
        outside += "\n  - the clipboard (Clear Windows Clipboard)";
    if (on(m_options.RecentDocs))
        outside += "\n  - the desktop's list of recently used files (Clear Start Menu > Recent "
                   "Documents List)";
    if (outside.empty())
        text += "Nothing outside the machine is cleared.";
    else
        text += "Outside the machine it also clears:" + outside;
    text += "\n\nPreview shows each item before anything is erased.";
    return text;
}

} // namespace nimbrel
