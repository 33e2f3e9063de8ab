#pragma once

// What the main window's tab pages are built with: controls placed in design units (pixels at
// 96 dpi, the screen's scale applied), the anchors by which they follow the window as it grows,
// and the bindings of list views to the engine's lists, which the window detaches before the
// engine goes.

#include "keeplists/ListModel.h"

#include <functional>
#include <QRect>
#include <QString>
#include <span>
#include <string>
#include <vector>

class QAbstractItemView;
class QGroupBox;
class QLabel;
class QListView;
class QObject;
class QRadioButton;
class QWidget;

namespace nimbrel {

class ListBinding;
class PictureCheckBox;
class PictureButton;

inline QString Q(const char* text) {
    return QString::fromUtf8(text);
}

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// name_index, as the pages name the members of a control array.
std::string Indexed(const char* name, std::size_t index);

// A user's click on an option control: its new value into the engine's state, the handler, then
// every control shown again as the handler left them (showOptions).
void BindTick(PictureCheckBox* box, int& value, std::function<void()> handler,
              std::function<void()> showOptions);
void BindOption(QRadioButton* button, int index, int& value, std::function<void()> handler,
                std::function<void()> showOptions);

// Option buttons of one frame; -1 shows none selected, which an exclusive group would refuse.
void ShowOption(std::span<QRadioButton* const> buttons, int selected);

class PageBuilder {
public:
    // scale: the screen's dots per inch over 96. Bindings are children of bindingsParent.
    PageBuilder(double scale, QObject& bindingsParent);
    PageBuilder(const PageBuilder&) = delete;
    PageBuilder& operator=(const PageBuilder&) = delete;

    double Scale() const { return m_scale; }
    int Px(int designPixels) const;
    void Place(QWidget* widget, int x, int y, int width, int height) const;

    PictureButton* Button(QWidget* parent, const char* name, const char* caption, int x, int y,
                          int width, int height) const;
    PictureCheckBox* CheckBox(QWidget* parent, const std::string& name, const char* caption, int x,
                              int y, int width, int height) const;
    QListView* ListView(QWidget* parent, const char* name, int x, int y, int width,
                        int height) const;
    // A blue underlined heading (a blue that can be read on a dark window).
    static QLabel* Heading(QWidget* parent, const char* text);
    static QLabel* Note(QWidget* parent, const char* name, const char* text);
    static QGroupBox* Frame(QWidget* parent, const char* name, const char* title);

    // The list view shows the list; onUserSelection follows a selection the user made.
    void Bind(QAbstractItemView* view, ListModel& list, std::function<void()> onUserSelection);
    // Before the lists go: no binding looks at its list again.
    void DetachBindings();

    // The window grows from its design size: each anchored control follows the right and bottom
    // edges as it was told, the others keep their places.
    enum Anchor : unsigned {
        kGrowRight = 1, // the right edge follows the window's
        kGrowDown = 2,  // the bottom edge follows the window's
        kMoveRight = 4, // the whole control follows the right edge
        kMoveDown = 8,  // the whole control follows the bottom edge
    };
    // Anchored where it stands now, its design place.
    void Anchored(QWidget* widget, unsigned anchor);
    // The window is dx, dy larger than its design size.
    void Relayout(int dx, int dy) const;

private:
    struct AnchoredControl {
        QWidget* widget;
        QRect design;
        unsigned anchor;
    };

    double m_scale;
    QObject& m_bindingsParent;
    std::vector<ListBinding*> m_bindings;
    std::vector<AnchoredControl> m_anchored;
};

} // namespace nimbrel
