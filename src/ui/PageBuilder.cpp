#include "ui/PageBuilder.h"

#include "ui/MainWindowModels.h"
#include "ui/PictureButton.h"
#include "ui/PictureCheckBox.h"
#include "ui/ReadableColor.h"

#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <utility>

namespace nimbrel {

std::string Indexed(const char* name, std::size_t index) {
    return std::string(name) + "_" + std::to_string(index);
}

void BindTick(PictureCheckBox* box, int& value, std::function<void()> handler,
              std::function<void()> showOptions) {
    QObject::connect(
        box, &PictureCheckBox::Click, box,
        [box, &value, handler = std::move(handler), showOptions = std::move(showOptions)] {
            value = box->Value();
            handler();
            showOptions();
        });
}

void BindOption(QRadioButton* button, int index, int& value, std::function<void()> handler,
                std::function<void()> showOptions) {
    QObject::connect(
        button, &QRadioButton::clicked, button,
        [index, &value, handler = std::move(handler), showOptions = std::move(showOptions)] {
            value = index;
            handler();
            showOptions();
        });
}

void ShowOption(std::span<QRadioButton* const> buttons, int selected) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        buttons[i]->setAutoExclusive(false);
        buttons[i]->setChecked(static_cast<int>(i) == selected);
        buttons[i]->setAutoExclusive(true);
    }
}

PageBuilder::PageBuilder(double scale, QObject& bindingsParent)
    : m_scale(scale), m_bindingsParent(bindingsParent) {}

int PageBuilder::Px(int designPixels) const {
    return static_cast<int>(designPixels * m_scale + 0.5);
}

void PageBuilder::Place(QWidget* widget, int x, int y, int width, int height) const {
    widget->setGeometry(Px(x), Px(y), Px(width), Px(height));
}

PictureButton* PageBuilder::Button(QWidget* parent, const char* name, const char* caption, int x,
                                   int y, int width, int height) const {
    auto* button = new PictureButton(Q(caption), parent);
    button->setObjectName(Q(name));
    Place(button, x, y, width, height);
    return button;
}

PictureCheckBox* PageBuilder::CheckBox(QWidget* parent, const std::string& name,
                                       const char* caption, int x, int y, int width,
                                       int height) const {
    auto* box = new PictureCheckBox(Q(caption), parent);
    box->setObjectName(Q(name));
    Place(box, x, y, width, height);
    return box;
}

QListView* PageBuilder::ListView(QWidget* parent, const char* name, int x, int y, int width,
                                 int height) const {
    auto* view = new QListView(parent);
    view->setObjectName(Q(name));
    view->setSelectionMode(QAbstractItemView::MultiSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setUniformItemSizes(true);
    // Long paths are cut in the middle, so the file name stays in sight; the tooltip has it all.
    view->setTextElideMode(Qt::ElideMiddle);
    view->setItemDelegate(new FitWidthDelegate(view));
    Place(view, x, y, width, height);
    return view;
}

QLabel* PageBuilder::Heading(QWidget* parent, const char* text) {
    auto* label = new QLabel(Q(text), parent);
    QFont font = label->font();
    font.setBold(true);
    font.setUnderline(true);
    label->setFont(font);
    // Blue, or a blue that can be read on a dark window.
    SetReadableText(*label, Qt::blue);
    return label;
}

QLabel* PageBuilder::Note(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(Q(text), parent);
    label->setObjectName(Q(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QGroupBox* PageBuilder::Frame(QWidget* parent, const char* name, const char* title) {
    auto* frame = new QGroupBox(Q(title), parent);
    frame->setObjectName(Q(name));
    return frame;
}

void PageBuilder::Bind(QAbstractItemView* view, ListModel& list,
                       std::function<void()> onUserSelection) {
    m_bindings.push_back(
        new ListBinding(*view, list, std::move(onUserSelection), &m_bindingsParent));
}

void PageBuilder::DetachBindings() {
    for (ListBinding* binding : m_bindings)
        binding->Detach();
}

void PageBuilder::Anchored(QWidget* widget, unsigned anchor) {
    m_anchored.push_back({widget, widget->geometry(), anchor});
}

void PageBuilder::Relayout(int dx, int dy) const {
    for (const AnchoredControl& control : m_anchored) {
        QRect rect = control.design;
        if (control.anchor & kMoveRight)
            rect.translate(dx, 0);
        if (control.anchor & kMoveDown)
            rect.translate(0, dy);
        if (control.anchor & kGrowRight)
            rect.setWidth(rect.width() + dx);
        if (control.anchor & kGrowDown)
            rect.setHeight(rect.height() + dy);
        control.widget->setGeometry(rect);
    }
}

} // namespace nimbrel
