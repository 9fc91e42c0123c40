#pragma once
// The window's place on the screen. It opens at the size it was given, in the middle of the
// screen's free area, but with its frame no larger than that area: on a small screen or at a
// large scale factor it is made smaller, down to its smallest size and, below that, to what fits.
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>

#include <functional>

class QScreen;
class QWidget;

namespace ormelin {

class WindowPlacement : public QObject
{
    Q_OBJECT
public:
    // `designFrame` stands for the window's frame where the platform learns the frame only once
    // the window manager has framed the window.
    WindowPlacement(QWidget &window, QSize minimumSize, QMargins designFrame);

    // Places the window before it is first shown: called as it is made visible, the first time.
    // `createWindow` gives the window its native window (QWidget::create, the window's own).
    void placeBeforeShow(const std::function<void()> &createWindow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place(QMargins frame);
    // Once the window is up (at its first paint), places it again if its real frame is not the
    // one it was placed with.
    void placeForRealFrame();

    QWidget &m_window;
    const QSize m_minimumSize;
    const QMargins m_designFrame;
    bool m_placed = false;
    bool m_frameChecked = false;
    QPointer<QScreen> m_placedOn;
    QSize m_wantedSize;
    QMargins m_placedWithFrame;
};

} // namespace ormelin
