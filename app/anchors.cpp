/*
 * AnchorLayout keeps, for each widget, the rectangle it was designed at and the edges it follows.
 * apply always works from those design rectangles and the client area's growth, never from the
 * current geometry, so any number of resizes lands on the same places. labelBeforeField fits a
 * label between its designed place and the field it precedes.
 */
#include "app/anchors.h"

namespace ormelin {

void AnchorLayout::place(QWidget *widget, QRect designGeometry, Anchors anchors)
{
    // Set at once, so the control stands at its design place even before the first apply.
    widget->setGeometry(designGeometry);
    for (Item &item : m_items) {
        // A widget placed again has its entry replaced rather than added twice, so it follows only
        // its latest rectangle and anchors.
        if (item.widget == widget) {
            item.design = designGeometry;
            item.anchors = anchors;
            return;
        }
    }
    m_items.append(Item { widget, designGeometry, anchors });
}

QRect labelBeforeField(QPoint designed, QSize text, int fieldLeft, int leftLimit)
{
    const int end = fieldLeft - kLabelGap; // one past the label's last pixel
    if (designed.x() + text.width() <= end)
        return QRect(designed, text);
    // Example: designed x 100, text 80 wide, field at 170: end is 164, and 180 > 164, so left =
    // min(100, 84) = 84 and the width is 80; with leftLimit 90 the left is 90, the width 74, and
    // the label shows cut.
    const int left = std::max(leftLimit, std::min(designed.x(), end - text.width()));
    return QRect(left, designed.y(), std::max(0, end - left), text.height());
}

QRect AnchorLayout::arrange(QRect design, Anchors anchors, QSize designSize, QSize clientSize)
{
    const int dw = clientSize.width() - designSize.width();
    const int dh = clientSize.height() - designSize.height();
    QRect r = design;
    // Anchored to both opposite edges: stretch; to the far edge only: move; else stay.
    if (anchors.testFlag(Anchor::Right)) {
        // Example: designed for 947 wide, client 1047, so dw is 100: a Left|Right control 200 wide
        // becomes 300, a Right-only one moves 100 right. A shrinking window never gives a negative
        // size.
        if (anchors.testFlag(Anchor::Left))
            r.setWidth(std::max(0, design.width() + dw));
        else
            r.moveLeft(design.left() + dw);
    }
    if (anchors.testFlag(Anchor::Bottom)) {
        if (anchors.testFlag(Anchor::Top))
            r.setHeight(std::max(0, design.height() + dh));
        else
            r.moveTop(design.top() + dh);
    }
    return r;
}

void AnchorLayout::apply(QSize clientSize) const
{
    for (const Item &item : m_items) {
        // The QPointer is null once its widget is destroyed, so destroyed controls are skipped
        // while their entries stay.
        if (item.widget)
            item.widget->setGeometry(arrange(item.design, item.anchors, m_design, clientSize));
    }
}

} // namespace ormelin
