/*
 * FieldLabel draws its text elided only when its width is below its size hint, and otherwise
 * paints as a plain QLabel. In that same cut case, event shows the whole text as a tooltip, unless
 * an explicit tooltip has been set.
 */
#include "app/fieldlabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace ormelin {

bool FieldLabel::isCut() const
{
    return width() < sizeHint().width();
}

void FieldLabel::paintEvent(QPaintEvent *event)
{
    if (!isCut()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect room = contentsRect();
    // Only the painted string is shortened; text() stays whole.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
        palette(), isEnabled(), shown, foregroundRole());
}

bool FieldLabel::event(QEvent *event)
{
    // An explicitly set tooltip, and every other event, takes QLabel's usual handling.
    if (event->type() != QEvent::ToolTip || !toolTip().isEmpty())
        return QLabel::event(event);
    if (!isCut()) {
        // Ignored, so the tooltip event goes on to the parent widget.
        event->ignore();
        return false;
    }
    // Passing rect() keeps the tip up while the pointer stays within the label.
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this, rect());
    return true;
}

} // namespace ormelin
