#pragma once
// The window's controls stand where the operators know them (anchors.h). The builder puts each
// on the client area at its designed place, under the object name the window and its tests know
// it by, and tells the anchor layout which edges it follows.
#include "app/anchors.h"

#include <QFont>
#include <QStyle>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;

namespace ormelin {

class FieldLabel;

class ControlBuilder
{
public:
    ControlBuilder(QWidget *client, AnchorLayout &anchors);

    // Names a control made on the client area.
    template <class T> T *named(T *control, const char *name)
    {
        control->setObjectName(QLatin1String(name));
        return control;
    }
    void place(QWidget *control, QRect r, Anchors anchors = kAnchorLeftTop);

    // A frame is named after its area, for a screen reader's overview of the window.
    QFrame *frame(const char *name, const QString &area, QRect r, Anchors anchors);
    QLabel *label(
        const char *name, const QString &text, QPoint at, Anchors anchors = kAnchorLeftTop);
    // In Arial 16 px bold: the areas' headings and the connection indicator.
    QLabel *boldLabel(
        const char *name, const QString &text, QPoint at, Anchors anchors = kAnchorLeftTop);
    // A label before a field is the field's buddy, so that a screen reader announces the field by
    // it. Where the font would run it under the field it moves left, as far as `leftLimit`.
    FieldLabel *fieldLabel(const char *name, const QString &text, QPoint at);
    void placeField(QWidget *field, QRect r, FieldLabel *label, int leftLimit);
    QPushButton *button(
        const char *name, const QString &text, QRect r, Anchors anchors = kAnchorLeftTop);
    // A flat button with a picture, its name as its hint. It stays out of the Tab order.
    QToolButton *pictureButton(const char *name, QStyle::StandardPixmap picture,
        const QString &text, QRect r, Anchors anchors = kAnchorLeftTop);

private:
    QWidget *m_client;
    AnchorLayout &m_anchors;
    QFont m_bold;
};

} // namespace ormelin
