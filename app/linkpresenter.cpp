#include "app/linkpresenter.h"

#include "common/failure.h"
#include "common/numparse.h"
#include "objlist/objectlist.h"
#include "words/linkwords.h"

#include <utility>

namespace ormelin {

LinkPresenter::LinkPresenter(DeviceLink &link, LinkView &view, QObject *parent)
    : QObject(parent)
    , m_link(link)
    , m_view(view)
{
    namespace words = linkwords;
    connect(&link, &DeviceLink::portSelected, this, &LinkPresenter::portSelected);
    connect(&link, &DeviceLink::portLost, this, &LinkPresenter::portLost);
    connect(&link, &DeviceLink::portFailed, this,
        [](const LinkFailure &failure) { reportFailure(failure.text); });
    connect(
        &link, &DeviceLink::commandHeld, this, [this] { m_view.setStatus(words::commandHeld()); });
    connect(&link, &DeviceLink::writeEndedByErase, this,
        [this] { m_view.setStatus(words::writeEndedByErase()); });
    connect(&link, &DeviceLink::connectionChecked, this, [this](ScreenResolution r) {
        m_view.setStatus(words::resolution(r));
        m_view.setConnected(true);
    });
    connect(&link, &DeviceLink::eraseAnswered, this, [this](EraseOutcome outcome) {
        // An answer that means nothing leaves the status as it was.
        const QString text = words::eraseOutcome(outcome);
        if (!text.isEmpty())
            m_view.setStatus(text);
    });
    connect(&link, &DeviceLink::uploadUnanswered, this, [this] {
        m_view.setConnected(false);
        m_view.setStatus(words::noReply());
    });
    connect(&link, &DeviceLink::lineStalled, this, [this](const QString &device) {
        m_view.setConnected(false);
        m_view.setStatus(words::lineStalled(device));
    });
    connect(&link, &DeviceLink::controllerOutOfStep, this, [this] {
        m_view.setConnected(false);
        // Longer than the status line shows, and the operator has to act on it.
        m_view.setStatus(words::outOfStep());
        m_view.showMessage(words::outOfStep());
    });
    connect(&link, &DeviceLink::outputSent, this,
        [this](int32_t number) { m_view.setStatus(words::outputSent(number)); });
    connect(&link, &DeviceLink::outputNotSent, this,
        [this] { m_view.setStatus(words::portNotOpen()); });
    connect(&link, &DeviceLink::writeStarted, this, [this](int objects) {
        m_view.setGaugeMaximum(objects);
        m_view.setGaugeVisible(true);
    });
    connect(&link, &DeviceLink::writeProgress, this,
        [this](int done) { m_view.setGaugeProgress(done); });
    connect(&link, &DeviceLink::objectSent, this, [this](const ObjectStart &object) {
        m_view.setStatus(words::transferring(object.number));
    });
    connect(&link, &DeviceLink::objectFinished, this, &LinkPresenter::objectFinished);
    connect(&link, &DeviceLink::writeFinished, this, &LinkPresenter::writeFinished);
}

void LinkPresenter::outputRow(const ObjectList &list, int row)
{
    if (!m_link.portOpen()) {
        m_view.setStatus(linkwords::portNotOpen());
        return;
    }
    const QString numberText = list.cell(row, ColNumber);
    if (numberText.isEmpty())
        return;
    const int type = lookupObjectType(list.cell(row, ColType));
    if (type < 0) {
        m_view.setStatus(linkwords::outputUnknownType());
        return;
    }
    // No range check: the controller is asked for whatever number the row holds.
    const auto number = parseNumber(numberText);
    if (!number) {
        m_view.setStatus(linkwords::badNumberField());
        return;
    }
    m_link.outputObject(*number, type);
}

void LinkPresenter::portSelected(const PortSelection &selection)
{
    // Nothing is on the line now; the new port's connection check lights the indicator again
    // when it is answered.
    m_view.setConnected(false);
    if (selection.opened) {
        m_view.setStatus(linkwords::portOpened(selection.device));
        m_view.setStatusDetail(QString());
    } else {
        m_view.setStatus(linkwords::cannotOpenPort(selection.device));
        m_view.setStatusDetail(selection.failure.text);
    }
    // After the port's own status, which would hide it; the connection check's answer replaces
    // it in turn.
    if (!selection.cancelled.isEmpty())
        m_view.setStatus(linkwords::cancelledByPortChange(selection.cancelled));
    // The new port's answer soon takes the status line: that the write did not finish is also
    // said in a box, for the operator to acknowledge.
    if (selection.writeCut)
        m_view.showMessage(linkwords::writeCutByPortChange());
}

void LinkPresenter::portLost(const PortLoss &loss)
{
    m_view.setConnected(false);
    m_view.setStatus(linkwords::portLost(loss));
    // The serial component's own words for the loss, behind the status that already names it.
    if (!loss.failure.text.isEmpty())
        reportFailure(loss.failure.text);
}

void LinkPresenter::objectFinished(const ObjectOutcome &outcome)
{
    switch (outcome.verdict) {
    case ObjectVerdict::Refused:
        m_view.showMessage(linkwords::refused());
        return;
    case ObjectVerdict::NotPrepared:
        if (outcome.prepare.problem == PrepareProblem::PictureFailure)
            m_failureAfterWrite = linkwords::prepareFailure(outcome.prepare);
        else
            m_view.showMessage(linkwords::prepareFailure(outcome.prepare));
        return;
    case ObjectVerdict::SendFailed:
    case ObjectVerdict::Failed:
        m_failureAfterWrite = outcome.failure.text;
        return;
    case ObjectVerdict::Written:
    case ObjectVerdict::NoReply: // the link has said so in the status line
    case ObjectVerdict::Stalled:
    case ObjectVerdict::OutOfStep:
    case ObjectVerdict::DeviceLost:
    case ObjectVerdict::Cancelled:
        return;
    }
}

void LinkPresenter::writeFinished(const WriteSummary &summary)
{
    switch (summary.stop) {
    case WriteStop::Completed:
        m_view.showMessage(linkwords::completion(summary.bytes));
        m_view.setGaugeVisible(false);
        m_view.setStatus(linkwords::completionSummary(
            summary.bytes, summary.elapsedMs, summary.lineBytesPerSecond));
        return;
    case WriteStop::PortNotOpen:
        m_view.setStatus(linkwords::portNotOpen());
        break;
    case WriteStop::EmptyList:
        m_view.setStatus(linkwords::emptyList());
        break;
    default:
        break;
    }
    if (summary.started)
        m_view.setGaugeVisible(false);
    if (const QString failure = std::exchange(m_failureAfterWrite, QString()); !failure.isEmpty())
        reportFailure(failure);
}

} // namespace ormelin
