#include "program/LifeCycle.h"

#include "core/CleaningOptions.h"

namespace nimbrel {

std::string LifeCycle::ManifestPath() const {
    return AddBackslash(m_ctx.platform.machine.ProgramFolder()) +
           m_ctx.platform.machine.ExecutableBaseName() + ".exe.manifest";
}

// The text has no line break of its own; Form_Initialize adds the final one when writing. The
// executable's base name goes into the assembly name unescaped.
std::string LifeCycle::ManifestText() const {
    const std::string q = "\"";
    return "<?xml version=" + q + "1.0" + q + " encoding=" + q + "UTF-8" + q + " standalone=" + q +
           "yes" + q + "?><assembly xmlns=" + q + "urn:schemas-microsoft-com:asm.v1" + q +
           " manifestVersion=" + q + "1.0" + q + "><assemblyIdentity version=" + q + "1.0.0.0" + q +
           " processorArchitecture=" + q + "X86" + q + " name=" + q + "Corvane.WindowsXP." +
           m_ctx.platform.machine.ExecutableBaseName() + q + " type=" + q + "win32" + q +
           " /> <description>Windows XP theming.</description> <dependency> "
           "<dependentAssembly> <assemblyIdentity type=" +
           q + "win32" + q + " name=" + q + "Microsoft.Windows.Common-Controls" + q +
           " version=" + q + "6.0.0.0" + q + " processorArchitecture=" + q + "X86" + q +
           " publicKeyToken=" + q + "6595b64144ccf1df" + q + " language=" + q + "*" + q +
           " /> </dependentAssembly> </dependency> </assembly>";
}

bool LifeCycle::Main(const std::string& startArgument) {
    m_ctx.log.SetProcedure("Main");
    if (!m_instance.TryLock())
        return false;
    m_ctx.run.quiet = false;
    m_startArgument = startArgument;
    InitializeWindow();
    LoadWindow();
    if (!m_hidden)
        m_view.ShowWindow();
    return true;
}

void LifeCycle::InitializeWindow() {
    // Kept for what the program has always written beside itself; a missing manifest is
    // written once and an existing one, whatever it holds, is left alone.
    if (m_ctx.probes.FileExists(ManifestPath()))
        return;
    if (const FileError failure =
            m_ctx.platform.files.WriteAtomic(ManifestPath(), ManifestText() + "\r\n")) {
        m_ctx.platform.messages.Show(
            "Error creating Windows XP theme file. You may be running EXE file from a network "
            "drive with which you dont have write permissions. Themes will not be enabled.",
            "Themeing Error!", MessageIcon::Exclamation, MessageButtons::Ok);
    }
}

void LifeCycle::LoadWindow() {
    m_view.SetWindowIcons();
    m_ctx.log.SetProcedure("Form_Load");
    m_ctx.log.Trace("--------------------Started Loading--------------------");
    try {
        m_view.ShowLoadingWindow();
        m_loadingShown = true;
        m_ctx.log.Trace("Loading values");
        m_ctx.run.Yield();

        m_view.CentreOnScreen();
        m_ctx.probes.CreateDir(m_ctx.platform.machine.ProgramFolder() + "/plugins");
        m_view.SelectTab(0);
        m_engine.LoadState([this] {
            m_view.UnloadLoadingWindow();
            m_loadingShown = false;
            m_ctx.log.Trace("Finished loading values");
            m_view.SetLogColumns(4500, 3800);
        });

        m_ctx.log.Trace("Starting Program setup");
        m_view.FillTrayIcon();
        if (m_startArgument == "m" || m_ctx.options.LoadMin == 1) {
            m_view.AddTrayIcon();
            m_view.SetWindowState(WindowState::Minimized);
            m_view.HideWindow();
            // Without a notification area nothing could bring a hidden window back: it waits
            // minimised on the task bar instead.
            m_hidden = m_view.TrayAvailable();
        } else {
            m_view.SetWindowState(WindowState::Normal);
            m_view.AddTrayIcon();
        }
        if (m_ctx.options.Stealth == 1) {
            m_view.StealthHide();
            m_view.RemoveTrayIcon();
            m_hidden = true;
        }
        m_ctx.log.Trace("Finished Program setup");

        if (m_ctx.options.Startup == 1) {
            if (!m_hidden)
                m_view.ShowWindow();
            m_ctx.run.Yield();
            m_ctx.cleaning.DoCleaning();
        }
        m_view.SetTitle(kAppName);
        m_ctx.runControls.abortEnabled = false;
        m_ctx.runControls.abortVisible = false;
        m_ctx.runControls.Changed();
    } catch (const RunError& error) {
        m_ctx.log.Error(error);
    } catch (const std::exception& error) {
        m_ctx.log.Write(errnum::InternalError, error.what(), 0);
    }
    if (m_loadingShown) {
        m_view.UnloadLoadingWindow();
        m_loadingShown = false;
    }
    m_ctx.log.Trace("--------------------Finished Loading--------------------\r\n\r\n");
}

void LifeCycle::BeforeUnload(bool sessionEnding) {
    m_ctx.scheduler.SwitchOff();
    if (sessionEnding && m_ctx.options.Shutdown == 1) {
        m_ctx.run.quiet = true;
        m_ctx.cleaning.DoCleaning();
        m_ctx.run.quiet = false;
    }
}

bool LifeCycle::QueryClose() {
    if (!m_ctx.cleaning.Running())
        return true;
    if (m_ctx.cleaning.AskToStop())
        m_closeAfterRun = true;
    return false;
}

void LifeCycle::UnloadWindow() {
    m_view.CloseOtherWindows();
    m_ctx.SaveAllSettings();
    m_view.RemoveTrayIcon();
    m_view.EndProgram();
}

void LifeCycle::StartCleaning() {
    if (m_ctx.cleaning.Running())
        return;
    m_view.SelectTab(0);
    m_ctx.SaveAllSettings();
    m_ctx.cleaning.DoCleaning();
}

} // namespace nimbrel
