#pragma once

#include <functional>
#include <QDialog>

class QLabel;
class QSpacerItem;

namespace nimbrel {

class PictureCheckBox;

// The small box that tells the user how the hidden program comes back, with a tick box to stop
// it appearing again.
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit MessageDialog(QWidget* parent);

    void SetMessage(const QString& text);
    // Every click on "Don't show this message again." is reported at once, with its new state.
    std::function<void(bool ticked)> onCheckClick;

protected:
    void changeEvent(QEvent* event) override;

private:
    QLabel* m_lblMessage;
    PictureCheckBox* m_Check1;
    QSpacerItem* m_titleStrut = nullptr; // holds the box as wide as its title needs
};

} // namespace nimbrel
