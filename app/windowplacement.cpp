#include "app/windowplacement.h"

#include "common/failure.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace ormelin {

Placement placeInside(QRect available, QSize wanted, QSize minimum, QMargins frame)
{
    const QSize room = available.size().shrunkBy(frame);
    const QSize size = wanted.boundedTo(room);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(available.center());
    // The window itself is placed, inside its frame: a place given for the frame goes by the
    // frame the toolkit knows, which may still be none when the window manager has framed the
    // window already, and the title bar then ends up above the screen.
    return { minimum.boundedTo(room),
        QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size) };
}

FrameCheck checkPlacement(const PlacedWindow &placed, QMargins frame, QRect geometry)
{
    if (frame.isNull() || frame == placed.frame)
        return geometry == placed.geometry ? FrameCheck::Unchanged : FrameCheck::OperatorMoved;
    if (geometry.size() == placed.wanted && placed.available.contains(geometry.marginsAdded(frame)))
        return FrameCheck::Kept;
    return FrameCheck::PlaceAgain;
}

WindowPlacement::WindowPlacement(QWidget &window, QSize minimumSize, QMargins designFrame)
    : QObject(&window)
    , m_window(window)
    , m_minimumSize(minimumSize)
    , m_designFrame(designFrame)
{
}

void WindowPlacement::placeBeforeShow(const std::function<void()> &createWindow)
{
    if (m_placed)
        return;
    m_placed = true;
    // The screen asked for, or else the one at the window's position; asked before the window
    // exists, since it then goes by its position alone.
    m_placedOn = m_window.screen();
    createWindow();
    m_placement.wanted = m_window.size();
    // Before the window manager has framed the window, the frame it was designed with stands in.
    QMargins known = frame();
    if (known.isNull() && !m_window.windowFlags().testFlag(Qt::FramelessWindowHint))
        known = m_designFrame;
    place(known);
    // The platform's window tells what the window manager does: it is shown (framed, or framed
    // anew), moved, resized, maximized.
    if (QWindow *handle = m_window.windowHandle())
        handle->installEventFilter(this);
    m_watching = true;
}

void WindowPlacement::setFrameSource(std::function<QMargins()> source)
{
    m_frameSource = std::move(source);
}

QMargins WindowPlacement::frame() const
{
    if (m_frameSource)
        return m_frameSource();
    const QWindow *handle = m_window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (m_watching && watched == m_window.windowHandle())
        guarded([&] { windowEvent(event->type()); });
    return false;
}

void WindowPlacement::windowEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::Move:
    case QEvent::Resize:
        // A move of the operator's is seen as it comes, before a frame arriving just after it
        // could be taken for a reason to place the window again.
        if (checkPlacement(m_placement, frame(), m_window.windowHandle()->geometry())
            == FrameCheck::OperatorMoved) {
            m_watching = false;
            return;
        }
        [[fallthrough]];
    case QEvent::Expose:
    case QEvent::Paint:
    case QEvent::WindowStateChange:
        // Checked after the event, not inside it, and once for a burst of them.
        if (!m_checkQueued) {
            m_checkQueued = true;
            QMetaObject::invokeMethod(
                this, [this] { guarded([this] { checkFrame(); }); }, Qt::QueuedConnection);
        }
        return;
    default:
        return;
    }
}

void WindowPlacement::place(QMargins frame)
{
    if (!m_placedOn)
        return;
    const QRect available = m_placedOn->availableGeometry();
    const Placement placement = placeInside(available, m_placement.wanted, m_minimumSize, frame);
    m_window.setMinimumSize(placement.minimum);
    m_window.setGeometry(placement.geometry);
    m_placement = { available, m_placement.wanted, frame, m_window.geometry() };
}

void WindowPlacement::checkFrame()
{
    m_checkQueued = false;
    if (!m_watching || !m_window.isVisible() || m_window.isMinimized())
        return;
    if (!m_placedOn || m_window.screen() != m_placedOn || m_window.isMaximized()
        || m_window.isFullScreen()) {
        m_watching = false; // the operator's doing
        return;
    }
    m_placement.available = m_placedOn->availableGeometry();
    const QMargins now = frame();
    const QRect geometry = m_window.geometry();
    switch (checkPlacement(m_placement, now, geometry)) {
    case FrameCheck::Unchanged:
        return;
    case FrameCheck::Kept:
        m_placement.frame = now;
        m_placement.geometry = geometry;
        return;
    case FrameCheck::PlaceAgain:
        place(now);
        return;
    case FrameCheck::OperatorMoved:
        m_watching = false;
        return;
    }
}

} // namespace ormelin
