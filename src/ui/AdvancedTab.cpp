#include "ui/AdvancedTab.h"

#include "ui/OptionDescriptions.h"
#include "ui/PageBuilder.h"
#include "ui/PictureCheckBox.h"

#include <algorithm>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <utility>

namespace nimbrel {
namespace {

constexpr std::array<const char*, CleaningOptions::kStartupCount> kStartupCaptions{
    "Load Nimbrel on Windows Startup", "Load Nimbrel in System Tray",
    "Do Cleaning on Windows Shutdown", "Do Cleaning on Nimbrel Startup ",
    "Run Nimbrel in Stealth Mode"};
constexpr std::array<const char*, CleaningOptions::kHotkeyCount> kHotkeyCaptions{
    "Hide Nimbrel (press hotkey CTRL+ALT+U to unhide)", "Run Cleaning Operations",
    "Minimize all Windows", "Log Off Current User", "Shutdown Windows"};
constexpr const char* kMinutesPrefix = "Perform Cleaning every ";
constexpr const char* kMinutesCaption = "Perform Cleaning every                   Minutes";
constexpr std::array<const char*, 3> kSchedulingCaptions{
    "Perform Cleaning once per day", "Perform Cleaning once per hour", kMinutesCaption};

} // namespace

AdvancedTab::AdvancedTab(PageBuilder& build, Program& program, std::function<void()> showOptions,
                         QWidget* parent)
    : QWidget(parent), m_ctx(program.ctx), m_showOptions(std::move(showOptions)) {
    setObjectName(QStringLiteral("SSTabMain_4"));
    QWidget* page = this;
    QGroupBox* startup = PageBuilder::Frame(page, "fraStartup", "Startup Options");
    build.Place(startup, 6, 4, 236, 160);
    for (std::size_t i = 0; i < m_chkStartup.size(); ++i) {
        m_chkStartup[i] = build.CheckBox(startup, Indexed("chkStartup", i), kStartupCaptions[i], 8,
                                         22 + static_cast<int>(i) * 26, 224, 22);
    }

    QGroupBox* hotkeys = PageBuilder::Frame(page, "fraHotkey", "HotKey Options");
    build.Place(hotkeys, 246, 4, 313, 196);
    for (std::size_t i = 0; i < m_chkHotkey.size(); ++i) {
        m_chkHotkey[i] = build.CheckBox(hotkeys, Indexed("chkHotkey", i), kHotkeyCaptions[i], 6,
                                        22 + static_cast<int>(i) * 26, 305, 22);
    }
    build.Place(PageBuilder::Note(hotkeys, "lblHotkeyNote",
                                  "Press HotKey CTRL+ALT+H to perform above selected operations."),
                6, 154, 301, 34);

    QGroupBox* scheduling = PageBuilder::Frame(page, "fraScheduling", "Scheduling Options");
    build.Place(scheduling, 8, 206, 549, 150);
    m_chkScheduling =
        build.CheckBox(scheduling, "chkScheduling", "Enable Scheduling", 10, 22, 200, 22);
    for (std::size_t i = 0; i < m_optScheduling.size(); ++i) {
        m_optScheduling[i] = new QRadioButton(Q(kSchedulingCaptions[i]), scheduling);
        m_optScheduling[i]->setObjectName(Q(Indexed("optScheduling", i)));
        build.Place(m_optScheduling[i], 28, 48 + static_cast<int>(i) * 26, 340, 22);
    }
    build.Place(PageBuilder::Note(scheduling, "lblSchedulingNote",
                                  "Nimbrel will perform cleaning operations at the scheduled "
                                  "time."),
                10, 126, 529, 18);

    // The minutes box and its spinner sit in the blanks of the last option's caption, measured
    // in the font the caption is drawn with.
    QRadioButton* minutes = m_optScheduling[2];
    const QFontMetrics metrics(minutes->font());
    const int indicator =
        minutes->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, minutes) +
        minutes->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, minutes);
    const QString caption = Q(kMinutesCaption);
    const QString prefix = Q(kMinutesPrefix);
    const int blanks = static_cast<int>(caption.indexOf(QStringLiteral("Minutes"))) -
                       static_cast<int>(prefix.size());
    const int gapLeft = minutes->x() + indicator + metrics.horizontalAdvance(prefix);
    const int gapWidth = metrics.horizontalAdvance(QString(blanks, QLatin1Char(' ')));
    const int spinnerWidth = build.Px(16);
    const int boxWidth = std::max(build.Px(22), gapWidth - spinnerWidth - build.Px(4));
    const int height = build.Px(22);

    m_txtminutes = new QLineEdit(scheduling);
    m_txtminutes->setObjectName(QStringLiteral("txtminutes"));
    m_txtminutes->setMaxLength(2);
    m_txtminutes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_txtminutes->setGeometry(gapLeft, minutes->y(), boxWidth, height);

    m_minutesStepper = new QScrollBar(Qt::Vertical, scheduling);
    m_minutesStepper->setObjectName(QStringLiteral("VSUpDoun"));
    m_minutesStepper->setRange(1, 30);
    m_minutesStepper->setSingleStep(1);
    m_minutesStepper->setPageStep(1);
    m_minutesStepper->setGeometry(gapLeft + boxWidth, minutes->y(), spinnerWidth, height);

    // --- A user's changes into the engine's state.
    OptionControls& controls = m_ctx.controls;
    OptionsPanel& panel = m_ctx.panel;
    for (std::size_t i = 0; i < m_chkStartup.size(); ++i)
        BindTick(
            m_chkStartup[i], controls.chkStartup[i],
            [&panel, i] { panel.ApplyStartupBox(static_cast<int>(i)); }, m_showOptions);
    for (std::size_t i = 0; i < m_chkHotkey.size(); ++i)
        BindTick(
            m_chkHotkey[i], controls.chkHotkey[i],
            [&panel, i] { panel.ApplyHotKeyBox(static_cast<int>(i)); }, m_showOptions);
    BindTick(
        m_chkScheduling, controls.chkScheduling, [&panel] { panel.ApplySchedulingBox(); },
        m_showOptions);
    for (std::size_t i = 0; i < m_optScheduling.size(); ++i)
        BindOption(
            m_optScheduling[i], static_cast<int>(i), controls.optScheduling,
            [&panel, i] { panel.ApplyScheduleChoice(static_cast<int>(i)); }, m_showOptions);
    connect(m_minutesStepper, &QScrollBar::valueChanged, this, [this](int value) {
        m_ctx.controls.minutesStepper = value;
        m_ctx.panel.ApplyMinutesStepper();
        m_showOptions();
    });
    // What the user types stays in the box's state; the key-down and validate steps read it.
    connect(m_txtminutes, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_ctx.controls.txtminutes = text.toStdString(); });
    m_txtminutes->installEventFilter(this);
}

void AdvancedTab::ShowOptions(const OptionControls& controls) {
    for (std::size_t i = 0; i < m_chkStartup.size(); ++i) {
        const QSignalBlocker blocker(m_chkStartup[i]);
        m_chkStartup[i]->SetValue(controls.chkStartup[i]);
    }
    for (std::size_t i = 0; i < m_chkHotkey.size(); ++i) {
        const QSignalBlocker blocker(m_chkHotkey[i]);
        m_chkHotkey[i]->SetValue(controls.chkHotkey[i]);
    }
    {
        const QSignalBlocker blocker(m_chkScheduling);
        m_chkScheduling->SetValue(controls.chkScheduling);
    }
    {
        const std::array<QSignalBlocker, 3> blockers{QSignalBlocker(m_optScheduling[0]),
                                                     QSignalBlocker(m_optScheduling[1]),
                                                     QSignalBlocker(m_optScheduling[2])};
        for (QRadioButton* option : m_optScheduling)
            option->setEnabled(controls.optSchedulingEnabled);
        ShowOption(m_optScheduling, controls.optScheduling);
    }
    const QSignalBlocker minutesBlocker(m_txtminutes);
    const QSignalBlocker spinnerBlocker(m_minutesStepper);
    m_txtminutes->setText(Q(controls.txtminutes));
    m_minutesStepper->setValue(controls.minutesStepper);
    m_txtminutes->setEnabled(controls.minutesEnabled);
    m_minutesStepper->setEnabled(controls.minutesEnabled);
}

void AdvancedTab::Describe() {
    for (std::size_t i = 0; i < m_chkStartup.size(); ++i)
        m_chkStartup[i]->setToolTip(Q(OptionDescriptions::startup[i]));
    for (std::size_t i = 0; i < m_chkHotkey.size(); ++i)
        m_chkHotkey[i]->setToolTip(Q(OptionDescriptions::hotkeys[i]));
    m_chkScheduling->setToolTip(Q(OptionDescriptions::scheduling));
    for (std::size_t i = 0; i < m_optScheduling.size(); ++i)
        m_optScheduling[i]->setToolTip(Q(OptionDescriptions::schedulingOptions[i]));
}

bool AdvancedTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_txtminutes)
        return MinutesBoxEvent(event) || QWidget::eventFilter(watched, event);
    return QWidget::eventFilter(watched, event);
}

bool AdvancedTab::MinutesBoxEvent(QEvent* event) {
    OptionsPanel& panel = m_ctx.panel;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        m_ctx.controls.txtminutes = m_txtminutes->text().toStdString();
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            panel.MinutesKeyDown(key->key() == Qt::Key_Up ? OptionsPanel::kKeyUp
                                                          : OptionsPanel::kKeyDown);
            m_showOptions();
            return true;
        }
        // Any other key: the store takes the text as it is before the key's character goes in.
        // Qt's key numbers are not the platform's key codes ('&' is 38, the Up arrow's code), so
        // no other key is passed on as one.
        panel.MinutesKeyDown(0);
        return false;
    }
    if (event->type() == QEvent::FocusOut && !m_validatingMinutes) {
        // Only a move to another control of the window validates, as leaving the window does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
            !m_txtminutes->isEnabled() || !window()->isVisible())
            return false;
        m_ctx.controls.txtminutes = m_txtminutes->text().toStdString();
        m_validatingMinutes = true;
        const bool keepFocus = panel.MinutesOutOfRange();
        m_validatingMinutes = false;
        m_showOptions();
        if (keepFocus)
            QTimer::singleShot(0, m_txtminutes, [box = m_txtminutes] { box->setFocus(); });
    }
    return false;
}

} // namespace nimbrel
