#pragma once
#include <QLabel>

namespace ormelin {

// The label before an entry field. Given less room than its text needs, it shows the text cut
// with "…" instead of running under the field, and the whole text in its tooltip; the text
// itself, which names the field for assistive technology, stays whole.
class FieldLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    bool isCut() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace ormelin
