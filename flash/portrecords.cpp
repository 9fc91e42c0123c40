/*
 * Keeps one port's per-object records and turns the link's results into report verdicts, exit
 * codes and a progress estimate. started() remembers the object just queued and starts its clock;
 * finished() or interrupt() then turns that object into a stored record and clears it, while
 * unchanged() stores objects that were never sent. setPlan() and writeStarted() feed progress()
 * the planned sizes and the object total, so they should come before it. onLine() and progress()
 * only read the current object. The report words live in one table that verdictText and
 * verdictFromText search in opposite directions.
 */
#include "flash/portrecords.h"

#include "link/flashwriter.h"
#include "objlist/objectlist.h"
#include "words/linkwords.h"

#include <algorithm>

namespace ormelin::flash {

// These are the operator's words, not the report's; they are never parsed back.
QString verdictWords(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Written:
        return QStringLiteral("записан");
    case Verdict::Unchanged:
        return QStringLiteral("не изменился");
    case Verdict::Refused:
        return QStringLiteral("отказ");
    case Verdict::NoReply:
        return QStringLiteral("не принят");
    case Verdict::FileError:
        return QStringLiteral("не отправлен");
    case Verdict::DeviceLost:
        return QStringLiteral("устройство потеряно");
    case Verdict::Interrupted:
        return QStringLiteral("прерван");
    case Verdict::OutOfStep:
        return QStringLiteral("не записан, Тарвикс не в такте");
    case Verdict::Sent:
        return QStringLiteral("передается");
    case Verdict::Failure:
        break;
    }
    // Reached for Failure and for any value the switch does not name.
    return QStringLiteral("сбой");
}

namespace {

// Each verdict's word in the report, which programs that read reports rely on.
constexpr std::pair<Verdict, const char *> kVerdictWords[] = {
    { Verdict::Written, "written" },
    { Verdict::Unchanged, "unchanged" },
    { Verdict::Refused, "refused" },
    { Verdict::NoReply, "no reply" },
    { Verdict::FileError, "file error" },
    { Verdict::DeviceLost, "device lost" },
    { Verdict::Interrupted, "interrupted" },
    { Verdict::Failure, "failure" },
    { Verdict::OutOfStep, "out of step" },
    { Verdict::Sent, "sent" },
};

} // namespace

QString verdictText(Verdict verdict)
{
    // A linear search over the table. verdictFromText walks the same table, so each verdict's word
    // reads back as that verdict.
    for (const auto &[v, word] : kVerdictWords) {
        if (v == verdict)
            return QString::fromLatin1(word);
    }
    // Only for a verdict absent from the table.
    return QStringLiteral("failure");
}

std::optional<Verdict> verdictFromText(const QString &text)
{
    // The match is exact and case-sensitive; any other text, the empty one included, gives no
    // verdict.
    for (const auto &[v, word] : kVerdictWords) {
        if (text == QLatin1String(word))
            return v;
    }
    return std::nullopt;
}

// Only the sizes are kept, in plan order. A second call replaces the earlier plan instead of
// adding to it.
void PortRecords::setPlan(const QList<PlannedObject> &objects)
{
    m_planned.clear();
    for (const PlannedObject &o : objects)
        m_planned << o.fields.size;
}

// The list's own text for the number and type cells is read only when a list is set; without one
// both texts stay empty. The numeric fields always come from the arguments.
ObjectRecord PortRecords::recordOf(int row, int32_t number, int type, int64_t bytes) const
{
    ObjectRecord record;
    record.row = row;
    record.numberText = m_list ? m_list->cell(row, ColNumber) : QString();
    record.number = number;
    record.typeText = m_list ? m_list->cell(row, ColType) : QString();
    record.type = type;
    record.bytes = bytes;
    return record;
}

void PortRecords::unchanged(const PlannedObject &o)
{
    // Built from the plan alone, so its seconds stay 0.
    ObjectRecord record = recordOf(o.row, o.fields.number, o.fields.type, o.fields.size);
    record.verdict = Verdict::Unchanged;
    record.fields = o.fields;
    record.sha256 = o.sha256;
    m_objects << record;
}

ObjectRecord PortRecords::started(const ObjectStart &object)
{
    // Replaces any earlier current object without recording it, so each started() should be
    // followed by finished() or interrupt().
    m_current = object;
    m_objectClock.start();
    return recordOf(object.row, object.number, object.type, object.bytes);
}

std::pair<ObjectRecord, int> PortRecords::finished(
    const ObjectOutcome &outcome, const QString &device)
{
    ObjectRecord record = recordOf(outcome.row, outcome.number, outcome.type, outcome.bytes);
    // The elapsed time, fields and digest are taken only when the outcome is for the current
    // object's row. An outcome for another row gets a record without them, with seconds 0. The
    // current object is cleared either way.
    if (m_current && m_current->row == outcome.row) {
        record.seconds = double(m_objectClock.nsecsElapsed()) / 1e9;
        record.fields = m_current->fields;
        record.sha256 = m_current->sha256;
    }
    m_current.reset();

    // A written object keeps the record's default verdict, Written, and this code.
    int code = ExitWritten;
    switch (outcome.verdict) {
    case ObjectVerdict::Written:
        break;
    case ObjectVerdict::Refused:
        record.verdict = Verdict::Refused;
        record.error = linkwords::refused();
        code = ExitRefused;
        break;
    case ObjectVerdict::NoReply:
        record.verdict = Verdict::NoReply;
        record.error = linkwords::noReply();
        code = ExitNoReply;
        break;
    case ObjectVerdict::Stalled:
        // The report has no word of its own for it: to a station, a line that stopped is one
        // that did not answer.
        record.verdict = Verdict::NoReply;
        record.error = linkwords::lineStalled(device);
        code = ExitNoReply;
        break;
    case ObjectVerdict::NotPrepared:
        record.verdict = Verdict::FileError;
        record.error = prepareFailureText(outcome.prepare);
        code = ExitObjectError;
        break;
    case ObjectVerdict::DeviceLost:
    case ObjectVerdict::SendFailed: {
        // Both outcomes are split by the failure's kind alone. Only a lost port gives DeviceLost;
        // any other kind, even under a DeviceLost outcome, is reported as a plain failure.
        const bool lost = outcome.failure.kind == FailureKind::PortLost;
        record.verdict = lost ? Verdict::DeviceLost : Verdict::Failure;
        record.error = outcome.failure.text;
        code = lost ? ExitDeviceLost : ExitFailure;
        break;
    }
    case ObjectVerdict::OutOfStep:
        record.verdict = Verdict::OutOfStep;
        record.error = linkwords::outOfStep();
        code = ExitOutOfStep;
        break;
    case ObjectVerdict::Cancelled:
    case ObjectVerdict::Failed:
        record.verdict = Verdict::Failure;
        record.error = outcome.failure.text;
        code = ExitFailure;
        break;
    }
    m_objects << record;
    return { record, code };
}

std::optional<ObjectRecord> PortRecords::interrupt()
{
    // With nothing on the line there is nothing to record.
    std::optional<ObjectRecord> record = onLine();
    if (!record)
        return std::nullopt;
    // The record comes from onLine(), so its time, fields and digest are those at the moment of
    // the stop.
    record->verdict = Verdict::Interrupted;
    record->error = linkwords::interrupted();
    m_current.reset();
    m_objects << *record;
    return record;
}

int PortRecords::writtenCount() const
{
    // Unchanged objects are not counted as written.
    return int(std::count_if(m_objects.begin(), m_objects.end(),
        [](const ObjectRecord &o) { return o.verdict == Verdict::Written; }));
}

std::optional<ObjectRecord> PortRecords::onLine() const
{
    if (!m_current)
        return std::nullopt;
    ObjectRecord record
        = recordOf(m_current->row, m_current->number, m_current->type, m_current->bytes);
    // The time since started(); the Sent verdict marks it as not yet answered.
    record.seconds = double(m_objectClock.nsecsElapsed()) / 1e9;
    record.fields = m_current->fields;
    record.sha256 = m_current->sha256;
    record.verdict = Verdict::Sent;
    return record;
}

int64_t PortRecords::bytesWritten() const
{
    int64_t total = 0;
    for (const ObjectRecord &o : m_objects) {
        if (o.verdict == Verdict::Written)
            total += o.bytes;
    }
    return total;
}

Progress PortRecords::progress(double seconds, double lineBytesPerSecond, int64_t queued) const
{
    Progress p;
    p.objectsTotal = m_objectsTotal;
    p.objectsDone = writtenCount();
    p.bytesDone = bytesWritten();
    p.seconds = seconds;
    double fraction = 0;
    if (m_current) {
        p.currentNumber = m_current->number;
        // The writer reports an object only once it is through; in between, the line carries it
        // at its own rate from the moment it was queued, and never more of it than has left the
        // write queue: a line that stops taking bytes stops the bar too.
        const double sent = double(m_objectClock.nsecsElapsed()) / 1e9 * lineBytesPerSecond;
        // A worked example: a 10000-byte object 2 s in at 1000 B/s gives sent = 2000. With 3000
        // bytes still queued, left = 7000 and out = 2000, so the fraction is 0.2. With 9000 still
        // queued, left = 1000 and out is capped at 1000.
        const int64_t left = std::max<int64_t>(0, m_current->bytes - queued);
        const int64_t out = std::clamp<int64_t>(int64_t(sent), 0, left);
        p.bytesDone += out;
        // A zero-byte object keeps fraction 0 rather than dividing by zero.
        if (m_current->bytes > 0)
            fraction = double(out) / double(m_current->bytes);
    }
    p.objectFraction = fraction;
    // The plan-based estimate is used once a plan is set and some time has passed; otherwise the
    // object-rate estimate below is used.
    if (!m_planned.isEmpty() && p.seconds > 0) {
        // The bytes still to go at the line's rate, and the pause after each object still to
        // be accepted: what the line itself needs, whatever the objects before took.
        int64_t bytesLeft = 0;
        for (int64_t size : m_planned)
            bytesLeft += size;
        // For example, plans of 4000 and 6000 bytes with 2500 done leave 7500. The estimate counts
        // the current object's estimated bytes as done.
        bytesLeft = std::max<int64_t>(0, bytesLeft - p.bytesDone);
        const int objectsLeft = std::max(0, int(m_planned.size()) - p.objectsDone);
        p.secondsLeft = double(bytesLeft) / lineBytesPerSecond
            + objectsLeft * std::chrono::duration<double>(kPacingInterval).count();
        return p;
    }
    // Extrapolates the average time per object. For example, 30 s with 1.5 of 4 objects done gives
    // 30 / 1.5 × 2.5 = 50 s left.
    const double done = p.objectsDone + fraction;
    if (done > 0 && p.objectsTotal > 0)
        p.secondsLeft = std::max(0.0, p.seconds / done * (p.objectsTotal - done));
    return p;
}

} // namespace ormelin::flash
