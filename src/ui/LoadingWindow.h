#pragma once

#include <QRect>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace nimbrel {

// The window shown while the main window loads: the banner and a progress strip that fills two
// blocks at a time until it reaches the end of the bar.
class LoadingWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTickMilliseconds = 50;
    static constexpr int kBlockWidth = 10; // a block's step along the bar, its gap included
    static constexpr int kFirstBlock = 4;  // where the first block starts, inside the bar

    explicit LoadingWindow(QWidget* parent = nullptr);
    ~LoadingWindow() override;

    // Shows the window centred on the screen and starts filling the bar.
    void Start();
    // One step of the timer: two more blocks; the filling stops once it has passed the bar's end.
    void Tick();

    // Where the next block goes, along the bar.
    int Position() const { return m_position; }
    bool Animating() const { return m_timer.isActive(); }
    // The bar, in the window's coordinates.
    QRect BarRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool Finished() const { return m_position > BarRect().width() - 5; }

    QLabel* m_banner;
    QTimer m_timer;
    int m_position = kFirstBlock;
};

} // namespace nimbrel
