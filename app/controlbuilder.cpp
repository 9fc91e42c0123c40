/*
 * Each maker creates its widget as a child of the client area, names it through named, sets it up,
 * and hands its rectangle to the shared AnchorLayout through place, which sets the geometry at
 * once. Labels are sized by their size hint at the font in effect, so only their position is
 * designed. placeField has to follow fieldLabel, since it reads the label's current position as
 * the designed one.
 */
#include "app/controlbuilder.h"

#include "app/fieldlabel.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace ormelin {

ControlBuilder::ControlBuilder(QWidget *client, AnchorLayout &anchors)
    : m_client(client)
    , m_anchors(anchors)
    , m_bold(QStringLiteral("Arial"))
{
    // A pixel size, not points, to match the pixel coordinates that the design geometry is given
    // in.
    m_bold.setPixelSize(16);
    m_bold.setBold(true);
}

void ControlBuilder::place(QWidget *control, QRect r, Anchors anchors)
{
    m_anchors.place(control, r, anchors);
}

QFrame *ControlBuilder::frame(const char *name, const QString &area, QRect r, Anchors anchors)
{
    auto *f = named(new QFrame(m_client), name);
    f->setAccessibleName(area);
    f->setFrameShape(QFrame::Box);
    f->setFrameShadow(QFrame::Sunken);
    place(f, r, anchors);
    return f;
}

QLabel *ControlBuilder::label(const char *name, const QString &text, QPoint at, Anchors anchors)
{
    auto *l = named(new QLabel(text, m_client), name);
    l->adjustSize();
    // adjustSize first, so that the size hint reflects the text at the label's own font.
    place(l, QRect(at, l->sizeHint()), anchors);
    return l;
}

QLabel *ControlBuilder::boldLabel(const char *name, const QString &text, QPoint at, Anchors anchors)
{
    auto *l = named(new QLabel(text, m_client), name);
    l->setFont(m_bold);
    l->adjustSize();
    place(l, QRect(at, l->sizeHint()), anchors);
    return l;
}

FieldLabel *ControlBuilder::fieldLabel(const char *name, const QString &text, QPoint at)
{
    auto *l = named(new FieldLabel(text, m_client), name);
    l->adjustSize();
    // Provisional, with the default left-top anchors: placeField places the label again, and since
    // the anchor layout replaces a known widget's entry, only the moved rectangle is kept.
    place(l, QRect(at, l->sizeHint()));
    return l;
}

void ControlBuilder::placeField(QWidget *field, QRect r, FieldLabel *label, int leftLimit)
{
    place(field, r);
    // As the buddy, the field takes focus from the label's mnemonic.
    label->setBuddy(field);
    // label->pos() is the point fieldLabel placed it at; calling placeField twice for one label
    // would start from the already moved position instead.
    place(label, labelBeforeField(label->pos(), label->sizeHint(), r.left(), leftLimit));
}

QPushButton *ControlBuilder::button(const char *name, const QString &text, QRect r, Anchors anchors)
{
    auto *b = named(new QPushButton(text, m_client), name);
    place(b, r, anchors);
    return b;
}

QToolButton *ControlBuilder::pictureButton(
    const char *name, QStyle::StandardPixmap picture, const QString &text, QRect r, Anchors anchors)
{
    auto *b = named(new QToolButton(m_client), name);
    b->setAutoRaise(true);
    // The picture comes from the client area's current style, as the platform theme draws it.
    b->setIcon(m_client->style()->standardIcon(picture));
    b->setToolTip(text);
    b->setAccessibleName(text);
    // The keyboard reaches a flat picture button by its key, if it has one.
    b->setFocusPolicy(Qt::NoFocus);
    place(b, r, anchors);
    return b;
}

} // namespace ormelin
