#include "automation/HotKeys.h"

namespace nimbrel {

void HotKeys::HotKeyTick() {
    m_run.Yield();
    PollHotKeys();
}

bool HotKeys::Pressed(int letter) {
    return (m_keys.GetAsyncKeyState(vk::Control) & m_keys.GetAsyncKeyState(vk::Menu) &
            m_keys.GetAsyncKeyState(letter)) != 0;
}

void HotKeys::PollHotKeys() {
    // A combination acts when it goes down: held across many polls it acts once, and again only
    // once it was let go and pressed anew. Both are looked at every time, so neither misses its
    // release while the other acts.
    const bool unhide = Pressed(vk::U);
    const bool perform = Pressed(vk::H);
    const bool unhidePressed = unhide && !m_unhideDown;
    const bool performPressed = perform && !m_performDown;
    m_unhideDown = unhide;
    m_performDown = perform;
    if (unhide) {
        if (unhidePressed) {
            m_stealth.RestoreMainWindow();
            m_window.AddTrayIcon();
            m_stealth.UnHideProg();
        }
        return;
    }
    if (!performPressed || m_acting)
        return;
    m_acting = true;
    struct Done {
        bool& acting;
        ~Done() { acting = false; }
    } done{m_acting};

    if (m_options.Hide == 1) {
        m_stealth.HideMainWindow();
        m_window.RemoveTrayIcon();
        m_stealth.HideProg();
    }
    if (m_options.MinimizeWindows == 1)
        m_actions.MinimizeAllWindows();
    if (m_options.PerformCleaning == 1)
        m_cleaning.DoCleaning(); // the settings are not saved first
    if (m_options.Logoff == 1)
        m_actions.ShutDownOrLogOff(EWX_LOGOFF);
    else if (m_options.HotKeyShutdown == 1)
        m_actions.ShutDownOrLogOff(EWX_SHUTDOWN);
}

} // namespace nimbrel
