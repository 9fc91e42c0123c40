#pragma once
// The window's geometry is part of what the operator knows: every control has a fixed place in
// a 947 x 731 window and follows chosen edges when the window is resized. AnchorLayout keeps each
// control's distances to the edges it is anchored to, the way a form designer's anchors do.
#include <QFlags>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace ormelin {

enum class Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

inline constexpr Anchors kAnchorLeftTop = Anchors(Anchor::Left) | Anchor::Top;
inline constexpr Anchors kAnchorTopRight = Anchors(Anchor::Top) | Anchor::Right;
inline constexpr Anchors kAnchorLeftTopRight = kAnchorLeftTop | Anchor::Right;
inline constexpr Anchors kAnchorAll = kAnchorLeftTopRight | Anchor::Bottom;
inline constexpr Anchors kAnchorLeftBottom = Anchors(Anchor::Left) | Anchor::Bottom;
inline constexpr Anchors kAnchorRightBottom = Anchors(Anchor::Right) | Anchor::Bottom;
inline constexpr Anchors kAnchorLeftRightBottom = kAnchorLeftBottom | Anchor::Right;

class AnchorLayout
{
public:
    // `designSize` is the size of the client area the positions were given for.
    explicit AnchorLayout(QSize designSize)
        : m_design(designSize)
    {
    }

    // Places the widget at its design geometry and remembers how it follows the edges; a widget
    // placed again keeps only its new place.
    void place(QWidget *widget, QRect designGeometry, Anchors anchors = kAnchorLeftTop);
    // Moves and resizes every control for the client area's new size.
    void apply(QSize clientSize) const;

    static QRect arrange(QRect design, Anchors anchors, QSize designSize, QSize clientSize);

private:
    struct Item
    {
        QPointer<QWidget> widget;
        QRect design;
        Anchors anchors;
    };
    QSize m_design;
    QList<Item> m_items;
};

// The room kept between a label and the field it stands before.
inline constexpr int kLabelGap = 6;

// Where a label goes that stands before its field on the field's line. At its designed place when
// its text ends there short of the field; else, since the font's metrics are not the ones the
// window was drawn for, moved left just enough to end kLabelGap before the field, but no further
// than `leftLimit`, where it gets the room there is and shows its text cut.
QRect labelBeforeField(QPoint designed, QSize text, int fieldLeft, int leftLimit);

} // namespace ormelin
