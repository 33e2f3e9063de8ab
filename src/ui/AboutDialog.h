#pragma once

#include <functional>
#include <QDialog>

namespace nimbrel {

// The About box: the program's name, version and purpose, with a way to write for support.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // onSupport runs when "Support" is pressed; the box stays open.
    AboutDialog(QWidget* parent, std::function<void()> onSupport);

private:
    std::function<void()> m_onSupport;
};

} // namespace nimbrel
