#pragma once
// The window's place on the screen. It opens at the size it was given, in the middle of the
// screen's free area, but with its frame no larger than that area: on a small screen or at a
// large scale factor it is made smaller, down to its smallest size and, below that, to what fits.
//
// The frame is the window manager's, and some platforms tell it only once the window manager has
// framed the window, which may be well after the window is up. Until the operator moves or
// resizes the window, a frame that arrives or changes later is taken: a window made to fit, or
// one the frame pushes off the screen, is placed again with it.
#include <QEvent>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <functional>

class QScreen;
class QWidget;

namespace ormelin {

struct Placement
{
    QSize minimum; // the window's smallest size, as far as the free area holds it
    QRect geometry; // the window without its frame
};

// Where a window with the given frame goes in the free area `available`.
Placement placeInside(QRect available, QSize wanted, QSize minimum, QMargins frame);

// How a window was placed, for what it is seen with later.
struct PlacedWindow
{
    QRect available;
    QSize wanted;
    QMargins frame;
    QRect geometry;
};

enum class FrameCheck {
    Unchanged, // as it was placed, or its frame not known yet
    Kept, // a new frame that leaves it at its wanted size inside the free area: it stays
    PlaceAgain, // a new frame for a window made to fit, or one that pushes it off the screen
    OperatorMoved, // moved or resized under the frame it was placed with: never moved back
};
FrameCheck checkPlacement(const PlacedWindow &placed, QMargins frame, QRect geometry);

class WindowPlacement : public QObject
{
    Q_OBJECT
public:
    // `designFrame` stands for the window's frame until the platform knows it.
    WindowPlacement(QWidget &window, QSize minimumSize, QMargins designFrame);

    // Places the window before it is first shown: called as it is made visible, the first time.
    // `createWindow` gives the window its native window (QWidget::create, the window's own).
    void placeBeforeShow(const std::function<void()> &createWindow);

    // Where the frame is read from: the platform's window by default. A test stands in for the
    // window manager with a frame of its own.
    void setFrameSource(std::function<QMargins()> source);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMargins frame() const;
    void place(QMargins frame);
    void windowEvent(QEvent::Type type);
    void checkFrame();

    QWidget &m_window;
    const QSize m_minimumSize;
    const QMargins m_designFrame;
    std::function<QMargins()> m_frameSource;
    bool m_placed = false;
    bool m_watching = false; // for a frame arriving or changing, until the operator moves it
    bool m_checkQueued = false;
    QPointer<QScreen> m_placedOn;
    PlacedWindow m_placement;
};

} // namespace ormelin
