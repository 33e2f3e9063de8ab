#pragma once

// The " Advanced  " tab: the start-up options, the hot keys, and the scheduling options with the
// minutes box and its spinner set in the blanks of the last option's caption.

#include "core/CleaningOptions.h"
#include "program/Program.h"

#include <array>
#include <functional>
#include <QWidget>

class QLineEdit;
class QRadioButton;
class QScrollBar;

namespace nimbrel {

class PageBuilder;
class PictureCheckBox;

class AdvancedTab : public QWidget {
    Q_OBJECT
public:
    // showOptions: every option control of the window shown as the engine holds them.
    AdvancedTab(PageBuilder& build, Program& program, std::function<void()> showOptions,
                QWidget* parent);

    // The ticks, the options, the minutes as the engine holds them; raises no handler.
    void ShowOptions(const OptionControls& controls);
    // What each option does, as its tooltip.
    void Describe();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool MinutesBoxEvent(QEvent* event);

    Context& m_ctx;
    std::function<void()> m_showOptions;
    bool m_validatingMinutes = false;
    std::array<PictureCheckBox*, CleaningOptions::kStartupCount> m_chkStartup{};
    std::array<PictureCheckBox*, CleaningOptions::kHotkeyCount> m_chkHotkey{};
    PictureCheckBox* m_chkScheduling = nullptr;
    std::array<QRadioButton*, 3> m_optScheduling{};
    QLineEdit* m_txtminutes = nullptr;
    QScrollBar* m_minutesStepper = nullptr;
};

} // namespace nimbrel
