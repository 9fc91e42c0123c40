#include "flash/diffplan.h"

#include <QHash>

namespace ormelin::flash {

PortPlan planPort(const QList<PlannedObject> &listed, const QList<WrittenObject> &written)
{
    QHash<int, WrittenObject> held;
    for (const WrittenObject &w : written) {
        if (w.known)
            held.insert(w.fields.number, w);
        else
            held.remove(w.fields.number);
    }
    PortPlan plan;
    for (const PlannedObject &o : listed) {
        const WrittenObject now { o.fields, o.sha256 };
        const auto it = held.constFind(o.fields.number);
        if (it != held.cend() && *it == now) {
            plan.unchanged << o;
        } else {
            // A list that names a number twice leaves the later row on the controller.
            plan.changed << o;
            held.insert(o.fields.number, now);
        }
    }
    return plan;
}

} // namespace ormelin::flash
