#include "app/windowplacement.h"

#include "common/failure.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace ormelin {

WindowPlacement::WindowPlacement(QWidget &window, QSize minimumSize, QMargins designFrame)
    : QObject(&window)
    , m_window(window)
    , m_minimumSize(minimumSize)
    , m_designFrame(designFrame)
{
    m_window.installEventFilter(this);
}

void WindowPlacement::placeBeforeShow(const std::function<void()> &createWindow)
{
    if (m_placed)
        return;
    m_placed = true;
    // The screen asked for, or else the one at the window's position; asked before the window
    // exists, since it then goes by its position alone.
    m_placedOn = m_window.screen();
    // Some platforms know the window's frame as soon as it exists; others only once the window
    // manager has framed it, and then it is taken to be the one the designed size was given with,
    // and checked when the window is up.
    createWindow();
    m_wantedSize = m_window.size();
    QMargins frame = m_window.windowHandle()->frameMargins();
    if (frame.isNull() && !m_window.windowFlags().testFlag(Qt::FramelessWindowHint))
        frame = m_designFrame;
    place(frame);
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // By the first paint the window manager has framed the window and shown it: its frame is
    // known now, if ever. Placed again after the paint, not inside it.
    if (watched == &m_window && event->type() == QEvent::Paint && !m_frameChecked) {
        m_frameChecked = true;
        QMetaObject::invokeMethod(
            this, [this] { guarded([this] { placeForRealFrame(); }); }, Qt::QueuedConnection);
    }
    return false;
}

void WindowPlacement::place(QMargins frame)
{
    if (!m_placedOn)
        return;
    const QRect available = m_placedOn->availableGeometry();
    const QSize room = available.size().shrunkBy(frame);
    m_window.setMinimumSize(m_minimumSize.boundedTo(room));
    m_window.resize(m_wantedSize.boundedTo(room));
    QRect outer(QPoint(), m_window.size().grownBy(frame));
    outer.moveCenter(available.center());
    m_window.move(outer.topLeft());
    m_placedWithFrame = frame;
}

void WindowPlacement::placeForRealFrame()
{
    const QWindow *handle = m_window.windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    if (frame.isNull() || frame == m_placedWithFrame || m_window.isMaximized()
        || m_window.isFullScreen())
        return;
    if (!m_placedOn || m_window.screen() != m_placedOn)
        return; // moved to another screen already: the operator's doing
    // A window the screen holds at its wanted size stays as it is; one made to fit, or one the
    // real frame pushes off the screen, is fitted again with that frame.
    if (m_window.size() == m_wantedSize
        && m_placedOn->availableGeometry().contains(m_window.frameGeometry()))
        return;
    place(frame);
}

} // namespace ormelin
