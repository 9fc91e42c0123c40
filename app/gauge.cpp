/*
 * ProgressGauge keeps a maximum and a progress count and shows them as a whole percentage, both as
 * its text and as a painted bar. setProgress repaints on every call, but tells assistive
 * technology only when the value actually changes and the gauge is visible.
 */
#include "app/gauge.h"

#include <QAccessible>
#include <QPainter>

namespace ormelin {

ProgressGauge::ProgressGauge(QWidget *parent)
    : QWidget(parent)
{
}

void ProgressGauge::setMaximum(int maximum)
{
    m_maximum = maximum;
    update();
}

void ProgressGauge::setProgress(int progress)
{
    // Compared before the assignment below overwrites the old value.
    const bool changed = progress != m_progress;
    m_progress = progress;
    update();
    // Announced by screen readers as the write goes on.
    if (changed && isVisible()) {
        QAccessibleValueChangeEvent event(this, progress);
        QAccessible::updateAccessibility(&event);
    }
}

int ProgressGauge::percent() const
{
    // A zero or negative maximum reads as 0% rather than dividing by zero.
    if (m_maximum <= 0)
        return 0;
    // 64-bit, so 100 × progress cannot overflow int; it truncates, so 2 of 3 gives 66. Progress
    // above the maximum gives more than 100 in the text, which paintEvent clamps.
    return int(qint64(100) * m_progress / m_maximum);
}

QString ProgressGauge::text() const
{
    return QString::asprintf("%d%%", percent());
}

void ProgressGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // One pixel in from the right and bottom, so the 1-pixel pen rectangle falls inside the
    // widget.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    p.fillRect(rect(), Qt::white);
    const int share = std::clamp(percent(), 0, 100);
    // Example: 202 pixels wide at 50% gives a bar 100 pixels wide inside the 1-pixel frame.
    const QRect bar(1, 1, (width() - 2) * share / 100, height() - 2);
    p.fillRect(bar, kBarColour);
    p.setPen(Qt::gray);
    p.drawRect(frame);

    // The percentage reads white over the bar and maroon over the white part.
    const QString label = text();
    p.save();
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, label);
    p.restore();
    p.save();
    // Everything outside the bar, so each part of the text is drawn once, in one colour.
    p.setClipRegion(QRegion(rect()).subtracted(QRegion(bar)));
    p.setPen(kBarColour);
    p.drawText(rect(), Qt::AlignCenter, label);
    p.restore();
}

} // namespace ormelin
