#pragma once

// The "  Main " tab: the banner, the row of main buttons, the task log with its run progress
// under it, Save Log and Clear Log, and the support link. The window wires the main buttons; the
// log, its columns and the link are the tab's own.

#include "core/RunControls.h"
#include "core/RunProgress.h"
#include "program/Program.h"

#include <functional>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QTreeView;

namespace nimbrel {

class IClock;
class ILocale;
class PageBuilder;
class TaskLogDelegate;
class TaskLogModel;
class PictureButton;

class MainTab : public QWidget {
    Q_OBJECT
public:
    // openGuide: the support link was clicked.
    MainTab(PageBuilder& build, Program& program, std::function<void()> openGuide, QWidget* parent);

    QLabel* Banner() const { return m_imgBanner; }
    PictureButton* StartButton() const { return m_cmdStartCleaning; }
    PictureButton* AbortButton() const { return m_cmdAbort; }
    PictureButton* PreviewButton() const { return m_cmdPreview; }
    PictureButton* HelpButton() const { return m_cmdHelp; }
    PictureButton* ModeButton() const { return m_cmdMode; }
    PictureButton* ExitButton() const { return m_cmdExit; }

    // The buttons as the run leaves them; the log is shown a frame at a time while a run writes.
    void ShowRunControls(const RunControls& controls);
    // Shows at once every row the log holds back for its next frame.
    void FlushLog();
    // Before the task log goes: the view looks at it no more.
    void DetachLog();

    // The status column at least statusPixels, and a whole stamp wide in the user's formats and
    // font; the task column takes the rest.
    void SetLogStatusWidth(int statusPixels, const IClock& clock, const ILocale& locale);
    void FitLogColumns();
    // The row of main buttons laid out in its place at once.
    void LayOutButtonRow();

    // Run progress, in the place of Save Log and Clear Log.
    void ShowProgressBar(bool running);
    void ShowProgressFigures(const ProgressFigures& figures, const QString& text);

    // The pointer moved over the tabs: the support link takes its own colour again.
    void ResetSupportLink();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A button of the row of main buttons, at index (-1: the end).
    PictureButton* MainRowButton(const char* name, const char* caption, int designWidth,
                                 int index = -1);

    PageBuilder& m_build;
    std::function<void()> m_openGuide;

    QLabel* m_imgBanner = nullptr;
    PictureButton* m_cmdStartCleaning = nullptr;
    PictureButton* m_cmdAbort = nullptr;
    PictureButton* m_cmdPreview = nullptr;
    PictureButton* m_cmdHelp = nullptr;
    PictureButton* m_cmdMode = nullptr;
    PictureButton* m_cmdExit = nullptr;
    // The row of main buttons: Start and Stop on the left, Help, Mode and Exit on the right; a
    // button that goes with Start is inserted beside it.
    QWidget* m_mainButtonRow = nullptr;
    QHBoxLayout* m_mainButtons = nullptr;
    QTreeView* m_LstLog = nullptr;
    TaskLogModel* m_logModel = nullptr;
    TaskLogDelegate* m_logDelegate = nullptr;
    int m_logStatusWidth = 0;
    bool m_logFollows = true; // the log was at its end when rows came: it follows them
    // Under the log during a run, where Save Log and Clear Log are the rest of the time.
    QProgressBar* m_prgRun = nullptr;
    QLabel* m_lblProgress = nullptr;
    PictureButton* m_cmdSaveLog = nullptr;
    PictureButton* m_cmdClearLog = nullptr;
    QLabel* m_lblSupport = nullptr;
};

} // namespace nimbrel
