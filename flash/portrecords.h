#pragma once
// What ormelin-flash keeps of one port's objects: a record per object with its verdict, made
// straight from the link's results, and the progress a bar shows, reckoned from the bytes the
// line still has to carry.
#include "flash/exitcodes.h"
#include "flash/listcheck.h"
#include "link/linkresults.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <optional>

namespace ormelin {
class ObjectList;
}

namespace ormelin::flash {

enum class Verdict {
    Written,
    Unchanged, // a report says the controller holds it as it is: not sent again
    Refused,
    NoReply,
    FileError,
    DeviceLost,
    Interrupted,
    Failure,
    // The controller answered before it could have received the object: it was inside an
    // object an earlier, cut write left unfinished.
    OutOfStep,
    // On the line, its answer not yet in: what a report written during the run says of the
    // object under way, so that a run that dies there leaves it to be written again.
    Sent,
};
// The report's word for a verdict, for machines, and the verdict a report's word stands for:
// the one pair that writes and reads them, so that nothing else compares the words.
QString verdictText(Verdict verdict);
std::optional<Verdict> verdictFromText(const QString &text);
// The operator's words for it, in the program's lines.
QString verdictWords(Verdict verdict);

struct ObjectRecord
{
    int row = 0;
    QString numberText; // as the list holds it
    int32_t number = -1; // -1 when the row's number does not parse
    QString typeText;
    int type = -1;
    int64_t bytes = 0;
    double seconds = 0;
    Verdict verdict = Verdict::Written;
    QString error; // what the operator was told when the object was not written
    // What was sent: the frame's fields and the payload's SHA-256; none when nothing was.
    std::optional<UploadFields> fields;
    QByteArray sha256;
};

// What a progress line shows at one moment.
struct Progress
{
    QString port;
    int objectsDone = 0;
    int objectsTotal = 0;
    int32_t currentNumber = -1; // the object on the line, -1 between objects
    int64_t bytesDone = 0; // payload bytes through, and the estimate of the object on the line
    double objectFraction = 0; // of the object on the line, estimated from the line's rate
    double seconds = 0; // since the write began
    double secondsLeft = -1; // -1 while there is nothing to estimate from
    bool finished = false;
    bool stopping = false; // Ctrl+C came: the port stops once the object on the line is answered
    int exitCode = 0;
};

class PortRecords
{
public:
    // The list whose rows the records name.
    void setList(const ObjectList *list) { m_list = list; }
    // The payload bytes of each object to be written, in order: what the time left is reckoned
    // from.
    void setPlan(const QList<PlannedObject> &objects);
    void writeStarted(int objects) { m_objectsTotal = objects; }
    void unchanged(const PlannedObject &object);
    // The object whose frame and payload are queued; its record as it starts.
    ObjectRecord started(const ObjectStart &object);
    // The object's verdict, and the exit code it ends the port with (0 for a written one).
    // `device` is the port as the link's messages name it.
    std::pair<ObjectRecord, int> finished(const ObjectOutcome &outcome, const QString &device);
    // The object on the line, stopped by Ctrl+C or a signal.
    std::optional<ObjectRecord> interrupt();
    // The object on the line as sent and not yet answered; none between objects.
    std::optional<ObjectRecord> onLine() const;

    const QList<ObjectRecord> &objects() const { return m_objects; }
    int objectsTotal() const { return m_objectsTotal; }
    int writtenCount() const;
    int64_t bytesWritten() const;
    // `queued`: the bytes still in the port's write queue, which have not left for the line.
    Progress progress(double seconds, double lineBytesPerSecond, int64_t queued) const;

private:
    ObjectRecord recordOf(int row, int32_t number, int type, int64_t bytes) const;

    const ObjectList *m_list = nullptr;
    QList<int64_t> m_planned;
    QList<ObjectRecord> m_objects;
    std::optional<ObjectStart> m_current;
    QElapsedTimer m_objectClock;
    int m_objectsTotal = 0;
};

} // namespace ormelin::flash
