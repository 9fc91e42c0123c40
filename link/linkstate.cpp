#include "link/linkstate.h"

namespace ormelin {

namespace {

using Phase = LinkState::Phase;
using Line = LinkState::Line;

// Nothing awaited; what outlives a command stays.
LinkState idleAfter(const LinkState &s)
{
    LinkState n = s;
    n.phase = Phase::Idle;
    n.command = Awaited::Check;
    n.fillersLeft = 0;
    n.line = Line::Quiet;
    n.unsentSeen = 0;
    n.stillSince = {};
    return n;
}

LinkState awaiting(const LinkState &s, Awaited command)
{
    LinkState n = idleAfter(s);
    n.phase = Phase::Awaiting;
    n.command = command;
    n.fillersLeft = kFillerRetries;
    n.line = command == Awaited::Upload ? Line::Object : Line::Quiet;
    return n;
}

// What the controller has received can no longer be told: a command of ours went unanswered or
// was cut short.
LinkState unknownStep(LinkState n)
{
    n.inStep = false;
    return n;
}

// The bytes about to leave are watched from now.
LinkState watched(LinkState n, LinkState::Clock::time_point at)
{
    n.unsentSeen = 0;
    n.stillSince = at;
    return n;
}

// The awaited command is over: its timer, its reply and its line watch go, and the line is free
// for whatever was held behind it.
constexpr uint32_t kSettled = StopResponseTimer | ClearReply | ReleaseHeld;

// Everything held, and the write under way, as the operator knows them.
LinkOperations cancelledIn(const LinkState &s)
{
    LinkOperations ops;
    for (HeldCommand c : s.held)
        ops.add(operationOf(c));
    if (s.writing)
        ops.add(LinkOperation::WriteToFlash);
    return ops;
}

uint32_t runEffect(HeldCommand command)
{
    switch (command) {
    case HeldCommand::ConnectionCheck:
        return RunCheck;
    case HeldCommand::Erase:
        return RunErase;
    case HeldCommand::WriteToFlash:
        return RunWrite;
    case HeldCommand::NextObject:
        break;
    }
    return RunNextObject;
}

LinkStep onReply(const LinkState &s, const LinkInput &in)
{
    const LinkEvent e = in.event;
    if (!s.awaiting())
        return { s, ClearReply }; // bytes nobody waits for are thrown away
    LinkState answered = idleAfter(s);
    answered.inStep = true;
    switch (s.command) {
    case Awaited::Check:
        return { answered, ReportResolution | kSettled };
    case Awaited::Erase:
        return { answered, ReportErase | kSettled };
    case Awaited::Upload:
        break;
    }
    // An answer the controller cannot have given for this object, whose bytes are still in the
    // program or which the line cannot have carried to it yet, answers an object an earlier,
    // cut write left unfinished: the controller took this object's first bytes as that one's
    // last. The line's time is the bound only while the controller's step is unknown: once it
    // has answered our frames, a fast far end (a pseudo-terminal) may answer sooner.
    const bool tooEarly
        = s.line == Line::Object || (!s.inStep && in.beforeLineCarried && s.line == Line::Crossing);
    // Likewise, while the step is unknown, an acceptance that came only after fillers went out
    // may be a controller's that owed more than this object and took the fillers as the rest.
    const bool fillerFed = !s.inStep && s.fillersLeft < kFillerRetries;
    LinkState outOfStep = idleAfter(s);
    outOfStep.inStep = false;
    // A refusal is taken whenever it comes: a controller that refuses has no room for the object
    // whatever it was answering.
    if (e == LinkEvent::ReplyRefused)
        return { tooEarly ? outOfStep : answered, UploadRefused | UnwatchLine | kSettled };
    // The rest of this object would only be read as frames: it is not sent.
    if (e == LinkEvent::ReplyAccepted && (tooEarly || fillerFed))
        return { outOfStep, PurgePort | UploadOutOfStep | UnwatchLine | kSettled };
    // The controller answers an object in its own way, 0x0000 or 0xFFFF. So while the object may
    // still be on its way (leaving the writer, or crossing a line that buffers), and wherever a
    // given-up check or erase may still answer, an answer of another shape (a check's width, an
    // erase's 0xAA) is not the object's: it is dropped, and the object's own is still awaited
    // with its timer and fillers as they were. An acceptance is taken once the object's bytes
    // have all left the program, even before the line can have carried them: a controller at
    // the far end of a pseudo-terminal answers faster than a real line could carry the object.
    const bool othersShape = e == LinkEvent::ReplyOther;
    if (othersShape
        && (s.line == Line::Object || s.line == Line::Crossing || s.lateAnswerPossible)) {
        LinkState n = s;
        n.lateAnswerPossible = false;
        return { n, ClearReply };
    }
    return { answered, UploadAccepted | UnwatchLine | kSettled };
}

LinkStep onExpiry(const LinkState &s, LinkState::Clock::time_point at)
{
    if (!s.awaiting())
        return { s, NoEffect };
    const bool held = !s.held.empty();
    LinkState n = s;
    if (s.command == Awaited::Upload) {
        if (s.fillersLeft == 0)
            return { unknownStep(idleAfter(s)),
                UploadUnanswered | ClearReply | UnwatchLine | ReleaseHeld };
        // The filler's own transmit-empty starts the next count.
        --n.fillersLeft;
        n.line = Line::Filler;
        return { watched(n, at), SendFiller | WatchLine };
    }
    if (s.fillersLeft == kFillerRetries) {
        // A check or an erase gets one filler and then waits without limit, unless a command is
        // held behind it: then its next expiry ends the wait.
        --n.fillersLeft;
        return { n, SendFiller | (held ? StartResponseTimer : NoEffect) };
    }
    if (!held)
        return { s, NoEffect };
    // Given up so that the held command can run; its answer may still come.
    n = unknownStep(idleAfter(s));
    n.lateAnswerPossible = true;
    return { n, ClearReply | ReleaseHeld };
}

LinkStep onStalled(const LinkState &s)
{
    if (!s.awaitingUpload() || (s.line != Line::Object && s.line != Line::Filler))
        return { s, NoEffect };
    return { unknownStep(idleAfter(s)),
        PurgePort | UploadStalled | StopResponseTimer | ClearReply | UnwatchLine | ReleaseHeld };
}

// A line that carries anything at all takes some of the bytes between two looks: at 250000 baud
// over 5 kB in a quarter of a second. A far end that stopped reading takes none.
LinkStep onQueueLook(const LinkState &s, const LinkInput &in)
{
    if (!s.awaitingUpload() || (s.line != Line::Object && s.line != Line::Filler))
        return { s, UnwatchLine };
    LinkState n = s;
    if (in.unsent == 0 || in.unsent < s.unsentSeen)
        n.stillSince = in.at;
    n.unsentSeen = in.unsent;
    if (in.at - n.stillSince >= kStallMargin)
        return onStalled(n);
    return { n, NoEffect };
}

LinkStep onRequest(const LinkState &s, HeldCommand command)
{
    if (!s.open())
        return { s, NoEffect };
    LinkState n = s;
    uint32_t effects = NoEffect;
    if (command == HeldCommand::Erase) {
        // A write pressed before the erase ends with it, held or running: its later objects
        // would go into the table the erase has just emptied, and its completion would report
        // objects that are no longer there. One pressed after the erase runs after it.
        const bool heldWrite = n.held.remove(HeldCommand::WriteToFlash);
        const bool heldObject = n.held.remove(HeldCommand::NextObject);
        if (n.writing) {
            n.writing = false;
            effects |= CancelWrite;
        }
        if (heldWrite || heldObject || (effects & CancelWrite))
            effects |= SayWriteEndedByErase;
    }
    if (!n.awaiting())
        return { n, effects | runEffect(command) };
    // A later command of the same kind takes the earlier one's place, at the back.
    n.held.remove(command);
    n.held.add(command);
    effects |= SayHeld;
    // A check or an erase past its filler waits without limit; the command held behind it
    // bounds the wait to one more expiry.
    if (n.command != Awaited::Upload && n.fillersLeft < kFillerRetries)
        effects |= StartResponseTimer;
    return { n, effects };
}

} // namespace

LinkOperation operationOf(HeldCommand command)
{
    switch (command) {
    case HeldCommand::ConnectionCheck:
        return LinkOperation::ConnectionCheck;
    case HeldCommand::Erase:
        return LinkOperation::Erase;
    case HeldCommand::WriteToFlash:
    case HeldCommand::NextObject:
        break;
    }
    return LinkOperation::WriteToFlash;
}

LinkStep linkTransition(const LinkState &s, const LinkInput &in)
{
    switch (in.event) {
    case LinkEvent::Opened: {
        LinkState n;
        n.phase = Phase::Idle;
        return { n, NoEffect };
    }
    case LinkEvent::Closing: {
        LinkState n;
        if (!s.open()) {
            // Nothing more is cancelled; what was stays to be told until a port opens.
            n.cancelledByPortChange = s.cancelledByPortChange;
            return { n, NoEffect };
        }
        n.cancelledNow = cancelledIn(s);
        n.cancelledByPortChange = s.cancelledByPortChange;
        for (LinkOperation op : n.cancelledNow)
            n.cancelledByPortChange.add(op);
        n.writeCut = s.writing;
        return { n,
            (s.writing ? CancelWrite : NoEffect) | StopResponseTimer | ClearReply | UnwatchLine };
    }
    case LinkEvent::DeviceGone: {
        if (!s.open() || s.deviceGone)
            return { s, NoEffect };
        LinkState n;
        n.phase = Phase::Idle;
        n.deviceGone = true;
        n.cancelledNow = cancelledIn(s);
        n.cancelledByPortChange = s.cancelledByPortChange;
        return { n,
            (s.writing ? CancelWrite : NoEffect) | ReportLoss | StopResponseTimer | ClearReply
                | UnwatchLine };
    }
    case LinkEvent::StartCheck:
    case LinkEvent::StartErase:
        if (!s.open())
            return { s, NoEffect };
        return { awaiting(s, in.event == LinkEvent::StartCheck ? Awaited::Check : Awaited::Erase),
            ClearReply | StartResponseTimer };
    case LinkEvent::StartUpload:
        if (!s.open())
            return { s, NoEffect };
        return { watched(awaiting(s, Awaited::Upload), in.at),
            StopResponseTimer | ClearReply | WatchLine };
    case LinkEvent::Request:
        return onRequest(s, in.command);
    case LinkEvent::Drop: {
        LinkState n = s;
        n.held.remove(in.command);
        return { n, NoEffect };
    }
    case LinkEvent::Release: {
        if (s.phase != Phase::Idle || s.held.empty())
            return { s, NoEffect };
        LinkState n = s;
        const HeldCommand next = n.held.takeFront();
        return { n, runEffect(next) };
    }
    case LinkEvent::WriteBegan:
    case LinkEvent::WriteEnded: {
        LinkState n = s;
        n.writing = in.event == LinkEvent::WriteBegan;
        return { n, NoEffect };
    }
    case LinkEvent::Output:
        return { s, s.open() ? SendOutput : SayOutputNotSent };
    case LinkEvent::SendFailed:
        // A command whose frame did not go out gets no reply: waiting for one would hold every
        // later command for nothing.
        if (!s.awaiting())
            return { s, NoEffect };
        return { unknownStep(idleAfter(s)),
            UnwatchLine | kSettled | (s.command == Awaited::Upload ? UploadDropped : NoEffect) };
    case LinkEvent::TransmitEmpty: {
        if (!s.awaitingUpload())
            return { s, NoEffect };
        LinkState n = s;
        switch (s.line) {
        case Line::Object:
            n.line = Line::Crossing;
            return { n, UnwatchLine | WaitForLine };
        case Line::Filler:
            n.line = Line::Quiet;
            return { n, UnwatchLine | StartResponseCount };
        case Line::Crossing:
        case Line::Quiet:
            break;
        }
        return { s, NoEffect };
    }
    case LinkEvent::ObjectLeft: {
        if (!s.awaitingUpload() || s.line != Line::Object)
            return { s, NoEffect };
        LinkState n = s;
        n.line = Line::Crossing;
        return { n, UnwatchLine | WaitForLine };
    }
    case LinkEvent::LineCarried: {
        if (!s.awaitingUpload() || s.line != Line::Crossing)
            return { s, NoEffect };
        LinkState n = s;
        n.line = Line::Quiet;
        return { n, StartResponseTimer };
    }
    case LinkEvent::ReplyAccepted:
    case LinkEvent::ReplyRefused:
    case LinkEvent::ReplyOther:
        return onReply(s, in);
    case LinkEvent::ResponseExpiry:
        return onExpiry(s, in.at);
    case LinkEvent::LineStalled:
        return onStalled(s);
    case LinkEvent::QueueLook:
        return onQueueLook(s, in);
    }
    return { s, NoEffect };
}

} // namespace ormelin
