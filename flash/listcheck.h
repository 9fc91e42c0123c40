#pragma once
// The list checked before any port opens: every filled row prepared exactly as the write will
// prepare it (number, type, sizes, file, picture decoding and encoding), so that a row that
// would fail is found before the first object goes out, not after half the board is written.
// Nothing is kept of an object but its frame fields and the digest of its payload: a list of
// 1,319 large objects needs no more memory than one.
//
// The same digests say which objects a report already records as written to a port, so that
// only what changed since is written again.
#include "link/linkresults.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <variant>

namespace ormelin {
class ObjectList;
}

namespace ormelin::flash {

// An object as it will be sent: its row, frame fields and the SHA-256 of its payload.
struct PlannedObject
{
    int row = 0;
    UploadFields fields;
    QByteArray sha256;
};

// A row that would not be sent, in the words the write would give.
struct RowProblem
{
    int row = 0;
    QString numberText;
    QString text;
};

struct ListCheck
{
    QList<PlannedObject> objects;
    QList<RowProblem> problems;
};

// Why a row was not sent: the window's words, and the reason where the window gives none.
QString prepareFailureText(const PrepareFailure &failure);

// Prepares every filled row of the list, in the order the write takes them.
ListCheck checkList(const ObjectList &list);

// A copy of the list in which the rows of `objects` are free rows, which a write passes by; every
// other row keeps its number, so that what is said of a row names the row of the list file.
std::unique_ptr<ObjectList> listLeavingOut(
    const ObjectList &list, const QList<PlannedObject> &objects);

// An object a report records as written: what identifies the bytes the controller holds. Or,
// not `known`, an object of that number that went out without being seen through (no reply, the
// device lost): the controller may hold it, in whole or in part, or what it held before.
struct WrittenObject
{
    UploadFields fields;
    QByteArray sha256;
    bool known = true;
    friend bool operator==(const WrittenObject &, const WrittenObject &) = default;
};
// What a report records of each port's objects, in the order of the write, by the port name
// given on its command line.
using WrittenByPort = QHash<QString, QList<WrittenObject>>;

// The report of an earlier run, or why it cannot be used (it does not parse, or another version
// of the program wrote it).
std::variant<WrittenByPort, QString> readWrittenObjects(const QString &reportPath);

// The version of the report's layout; a report of a layout this version does not know is not
// read. Layout 2 added when and where the run was, and whether it is still under way; what
// --diff-with reads is the same in both.
inline constexpr int kReportFormat = 2;
inline constexpr int kOldestReadableReportFormat = 1;

} // namespace ormelin::flash
