#pragma once

// The " Keep  " tab: a page each for cookies, typed URLs and IE history, the current items beside
// the keep list, and the buttons (and double clicks) that move items between them.

#include "program/Program.h"

#include <QWidget>

class QTabWidget;

namespace nimbrel {

class PageBuilder;

class KeepListsTab : public QWidget {
    Q_OBJECT
public:
    KeepListsTab(PageBuilder& build, Program& program, QWidget* parent);

    // SSTabMore: Cookies, Typed URLs, IE History.
    QTabWidget* Pages() const { return m_SSTabMore; }
    void SelectPage(int index);

private:
    void BuildPage(PageBuilder& build, Program& program, QWidget* page, int index);

    QTabWidget* m_SSTabMore = nullptr;
};

} // namespace nimbrel
