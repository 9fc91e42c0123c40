#include "link/flashwriter.h"

#include "common/failure.h"
#include "common/numparse.h"
#include "objlist/objectlist.h"

namespace ormelin {

FlashWriter::FlashWriter(LinkController &controller, const ObjectList &list, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_list(list)
{
    m_controller.setWriteSession(this);
    // A failure inside the timer's handler is reported and leaves the timer as it was.
    connect(&m_pacingTimer, &NonRestartingTimer::expired, this,
        [this] { guarded([this] { onPacingExpiry(); }); });
}

FlashWriter::~FlashWriter()
{
    m_controller.setWriteSession(nullptr);
}

void FlashWriter::writeToFlash()
{
    // A step still due from an earlier write would send the next object without waiting for the
    // controller to accept this write's first one, and every reply after that would be judged
    // for the wrong object: a refused object could pass as written.
    m_pacingTimer.stop();
    m_controller.dropHeld(HeldCommand::NextObject);
    if (!m_controller.portOpen()) {
        endUnstarted(WriteStop::PortNotOpen);
        return;
    }
    m_controller.request(HeldCommand::WriteToFlash);
}

void FlashWriter::start()
{
    m_pacingTimer.stop();
    if (!m_controller.portOpen()) {
        endUnstarted(WriteStop::PortNotOpen);
        return;
    }
    m_currentRow = 1;
    m_objectsRemaining = 0;
    for (int row = 1; row < m_list.rowCount(); ++row) {
        if (!m_list.cell(row, ColNumber).isEmpty())
            ++m_objectsRemaining;
    }
    if (m_objectsRemaining == 0) {
        endUnstarted(WriteStop::EmptyList);
        return;
    }
    m_gaugeMaximum = m_objectsRemaining;
    m_running = true;
    m_controller.writeBegan();
    m_onLine.reset();
    m_totalSent = 0;
    m_written = 0;
    m_started.start();
    emit writeStarted(m_gaugeMaximum);
    uploadStep();
}

WriteSummary FlashWriter::summary(WriteStop stop) const
{
    WriteSummary s;
    s.stop = stop;
    s.started = true;
    s.objectsWritten = m_written;
    s.bytes = m_totalSent;
    s.elapsedMs = m_started.isValid() ? m_started.elapsed() : 0;
    s.lineBytesPerSecond = m_controller.lineBytesPerSecond();
    return s;
}

void FlashWriter::endUnstarted(WriteStop stop)
{
    // Whoever waits for the write's end hears of a write that never started as well.
    if (m_running) {
        end(stop);
        return;
    }
    WriteSummary s;
    s.stop = stop;
    emit writeFinished(s);
}

void FlashWriter::end(WriteStop stop)
{
    if (!m_running)
        return;
    m_running = false;
    m_onLine.reset();
    m_pacingTimer.stop();
    m_controller.dropHeld(HeldCommand::NextObject);
    m_controller.writeEnded();
    emit writeFinished(summary(stop));
}

void FlashWriter::complete()
{
    // Timed before anyone is told, which may wait for the operator.
    const WriteSummary s = summary(WriteStop::Completed);
    m_running = false;
    m_pacingTimer.stop();
    m_controller.dropHeld(HeldCommand::NextObject);
    m_controller.writeEnded();
    emit writeFinished(s);
}

void FlashWriter::finishObject(ObjectVerdict verdict, const LinkFailure &failure)
{
    if (!m_onLine)
        return;
    ObjectOutcome o;
    o.row = m_onLine->row;
    o.number = m_onLine->number;
    o.type = m_onLine->type;
    o.bytes = m_queueing ? 0 : m_onLine->bytes;
    o.verdict = verdict;
    o.failure = failure;
    m_onLine.reset();
    if (verdict == ObjectVerdict::Written)
        ++m_written;
    emit objectFinished(o);
}

void FlashWriter::uploadSettled(UploadVerdict verdict, const LinkFailure &failure)
{
    if (!m_running || !m_onLine)
        return;
    switch (verdict) {
    case UploadVerdict::Accepted:
        finishObject(ObjectVerdict::Written);
        m_pacingTimer.start();
        return;
    case UploadVerdict::Refused:
        finishObject(ObjectVerdict::Refused, failure);
        break;
    case UploadVerdict::NoAnswer:
        finishObject(ObjectVerdict::NoReply, failure);
        break;
    case UploadVerdict::Stalled:
        finishObject(ObjectVerdict::Stalled, failure);
        break;
    case UploadVerdict::SendFailed:
        finishObject(ObjectVerdict::SendFailed, failure);
        break;
    case UploadVerdict::OutOfStep:
        finishObject(ObjectVerdict::OutOfStep, failure);
        break;
    }
    end(WriteStop::ObjectFailed);
}

void FlashWriter::cancelWrite(WriteStop why, const LinkFailure &failure)
{
    if (!m_running)
        return;
    finishObject(
        why == WriteStop::DeviceLost ? ObjectVerdict::DeviceLost : ObjectVerdict::Cancelled,
        failure);
    end(why);
}

void FlashWriter::onPacingExpiry()
{
    m_pacingTimer.stop();
    if (!m_running || m_controller.lineLost())
        return;
    m_controller.request(HeldCommand::NextObject);
}

void FlashWriter::uploadStep()
{
    if (!m_running)
        return;
    // Whatever ends the step ends the write: the gauge must not stay shown, and an upload whose
    // frame went out without its payload will get no answer.
    try {
        sendRow();
    } catch (const std::exception &e) {
        const LinkFailure failure { FailureKind::Unexpected, failureText(e) };
        m_queueing = false;
        if (!m_onLine) {
            // Failed before its upload began: an object of its own, from its row.
            ObjectStart row;
            row.row = m_currentRow;
            row.number = parseNumber(m_list.cell(m_currentRow, ColNumber)).value_or(-1);
            row.type = lookupObjectType(m_list.cell(m_currentRow, ColType));
            m_onLine = row;
        }
        finishObject(ObjectVerdict::Failed, failure);
        end(WriteStop::ObjectFailed);
        m_controller.abandonUpload();
    }
}

void FlashWriter::sendRow()
{
    emit writeProgress(m_gaugeMaximum - m_objectsRemaining);
    if (m_objectsRemaining == 0) {
        complete();
        return;
    }
    --m_objectsRemaining;

    // The list may have been edited since the write started: rows are read as they are reached,
    // and rows hidden by a shorter list are never sent.
    if (m_currentRow >= m_list.rowCount()) {
        end(WriteStop::ListEnded);
        return;
    }
    while (m_list.cell(m_currentRow, ColNumber).isEmpty()) {
        ++m_currentRow;
        if (m_currentRow >= m_list.rowCount()) {
            end(WriteStop::ListEnded);
            return;
        }
    }
    if (!m_controller.portOpen()) {
        end(WriteStop::PortNotOpen);
        return;
    }

    const int row = m_currentRow;
    const auto prepared = m_preparer.prepare(m_list, row);
    if (const auto *failure = std::get_if<PrepareFailure>(&prepared)) {
        ObjectOutcome o;
        o.row = row;
        o.number = parseNumber(m_list.cell(row, ColNumber)).value_or(-1);
        o.type = lookupObjectType(m_list.cell(row, ColType));
        o.verdict = ObjectVerdict::NotPrepared;
        o.prepare = *failure;
        o.failure = { failureKindOf(failure->problem), failure->detail };
        emit objectFinished(o);
        end(WriteStop::ObjectFailed);
        return;
    }
    const PreparedUpload &upload = std::get<PreparedUpload>(prepared);
    m_onLine = ObjectStart { row, upload.number, upload.type, upload.size, upload.fields(),
        payloadSha256(m_preparer.payload(), upload.size) };
    const ObjectStart sent = *m_onLine;
    ++m_currentRow;
    m_queueing = true;
    const bool queued = m_controller.sendUpload(upload, m_preparer.payload());
    m_queueing = false;
    if (!queued)
        return; // the write has ended with the object's failure
    m_totalSent += upload.size;
    emit objectSent(sent);
}

} // namespace ormelin
