#pragma once
// Which of the list's objects a port needs, given what an earlier report says it holds: the
// plan of --diff-with, worked out from values alone, before any port opens.
#include "flash/listcheck.h"

namespace ormelin::flash {

struct PortPlan
{
    QList<PlannedObject> unchanged; // held as they are: recorded, not sent
    QList<PlannedObject> changed; // to be written, in the list's order
};

// `listed`: every object of the list as it will be sent, in order; `written`: what the report
// records of this port, in the order of its write. What the controller holds under each number
// is the last object the report records there, as a later write of a number replaces the
// earlier one; nothing is known of a number once an object of it went out without being seen
// through. A port the report does not name holds nothing known, and is written whole.
PortPlan planPort(const QList<PlannedObject> &listed, const QList<WrittenObject> &written);

} // namespace ormelin::flash
