#pragma once
// How the window shows what the link reports: each result of the link becomes the status line,
// the connection indicator, the gauge or a box, in the words of linkwords.h. Failures the link
// caught are shown in the general failure box, as any failure nothing else handles.
#include "common/operatorui.h"
#include "link/devicelink.h"

#include <QObject>
#include <QString>

namespace ormelin {

class LinkPresenter : public QObject
{
    Q_OBJECT
public:
    LinkPresenter(DeviceLink &link, LinkView &view, QObject *parent = nullptr);

    // The "Выполнить из флэш" button: the row's object is output by the controller. A free row
    // asks for nothing; a row whose type or number is wrong is told in the status line.
    void outputRow(const ObjectList &list, int row);

private:
    void portSelected(const PortSelection &selection);
    void portLost(const PortLoss &loss);
    void objectFinished(const ObjectOutcome &outcome);
    void writeFinished(const WriteSummary &summary);

    DeviceLink &m_link;
    LinkView &m_view;
    // A failure that ended a write, shown once the write has ended and its gauge gone.
    QString m_failureAfterWrite;
};

} // namespace ormelin
