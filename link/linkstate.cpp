#include "link/linkstate.h"

namespace ormelin {

namespace {

using Phase = LinkState::Phase;
using Line = LinkState::Line;

// Nothing awaited; what outlives a command stays.
LinkState idleAfter(const LinkState &s)
{
    LinkState n;
    n.phase = Phase::Idle;
    n.lateAnswerPossible = s.lateAnswerPossible;
    n.deviceGone = s.deviceGone;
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

// The awaited command is over: its timer, its reply and its line watch go, and the line is free
// for whatever was held behind it.
constexpr uint32_t kSettled = StopResponseTimer | ClearReply | ReleaseHeld;

LinkStep onReply(const LinkState &s, LinkEvent e)
{
    if (!s.awaiting())
        return { s, ClearReply }; // bytes nobody waits for are thrown away
    switch (s.command) {
    case Awaited::Check:
        return { idleAfter(s), ReportResolution | kSettled };
    case Awaited::Erase:
        return { idleAfter(s), ReportErase | kSettled };
    case Awaited::Upload:
        break;
    }
    // A refusal is taken whenever it comes: a controller that refuses has no room for the object
    // whatever it was answering.
    if (e == LinkEvent::ReplyRefused)
        return { idleAfter(s), UploadRefused | UnwatchLine | kSettled };
    // The controller cannot have received an object some of whose bytes are still in this
    // program. An acceptance then finishes an object that an earlier write was cut off in the
    // middle of, with the first bytes of this one as its last: the controller is out of step,
    // and the rest of this object would only be read as frames. It is not sent.
    if (e == LinkEvent::ReplyAccepted && s.line == Line::Object)
        return { idleAfter(s), PurgePort | UploadOutOfStep | UnwatchLine | kSettled };
    // The controller cannot answer an object it has not received whole, and answers an object in
    // its own way, 0x0000 or 0xFFFF. So while the object may still be on its way (leaving the
    // writer, or crossing a line that buffers), and wherever a given-up check or erase may still
    // answer, an answer of another shape (a check's width, an erase's 0xAA) is not the object's:
    // it is dropped, and the object's own is still awaited with its timer and fillers as they
    // were. An acceptance is taken once the object's bytes have all left the program, even
    // before the line can have carried them: a controller at the far end of a pseudo-terminal
    // answers faster than a real line could carry the object.
    const bool othersShape = e == LinkEvent::ReplyOther;
    if (othersShape
        && (s.line == Line::Object || s.line == Line::Crossing || s.lateAnswerPossible)) {
        LinkState n = s;
        n.lateAnswerPossible = false;
        return { n, ClearReply };
    }
    return { idleAfter(s), UploadAccepted | UnwatchLine | kSettled };
}

LinkStep onExpiry(const LinkState &s, bool held)
{
    if (!s.awaiting())
        return { s, NoEffect };
    LinkState n = s;
    if (s.command == Awaited::Upload) {
        if (s.fillersLeft == 0)
            return { idleAfter(s), UploadUnanswered | ClearReply | UnwatchLine | ReleaseHeld };
        // The filler's own transmit-empty starts the next count.
        --n.fillersLeft;
        n.line = Line::Filler;
        return { n, SendFiller | WatchLine };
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
    n = idleAfter(s);
    n.lateAnswerPossible = true;
    return { n, ClearReply | ReleaseHeld };
}

} // namespace

LinkStep linkTransition(const LinkState &s, LinkEvent event, bool held)
{
    switch (event) {
    case LinkEvent::Opened: {
        LinkState n;
        n.phase = Phase::Idle;
        return { n, NoEffect };
    }
    case LinkEvent::Closing:
        if (s.phase == Phase::Closed)
            return { s, NoEffect };
        return { LinkState {}, CancelEverything | StopResponseTimer | ClearReply | UnwatchLine };
    case LinkEvent::DeviceGone: {
        if (s.phase == Phase::Closed || s.deviceGone)
            return { s, NoEffect };
        LinkState n;
        n.phase = Phase::Idle;
        n.deviceGone = true;
        return { n, CancelEverything | ReportLoss | StopResponseTimer | ClearReply | UnwatchLine };
    }
    case LinkEvent::StartCheck:
    case LinkEvent::StartErase:
        if (s.phase == Phase::Closed)
            return { s, NoEffect };
        return { awaiting(s, event == LinkEvent::StartCheck ? Awaited::Check : Awaited::Erase),
            ClearReply | StartResponseTimer };
    case LinkEvent::StartUpload:
        if (s.phase == Phase::Closed)
            return { s, NoEffect };
        return { awaiting(s, Awaited::Upload), StopResponseTimer | ClearReply | WatchLine };
    case LinkEvent::CommandHeld:
        // A check or an erase past its filler waits without limit; the command held behind it
        // bounds the wait to one more expiry.
        if (s.awaiting() && s.command != Awaited::Upload && s.fillersLeft < kFillerRetries)
            return { s, StartResponseTimer };
        return { s, NoEffect };
    case LinkEvent::SendFailed:
        // A command whose frame did not go out gets no reply: waiting for one would hold every
        // later command for nothing.
        if (!s.awaiting())
            return { s, NoEffect };
        return { idleAfter(s),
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
        return onReply(s, event);
    case LinkEvent::ResponseExpiry:
        return onExpiry(s, held);
    case LinkEvent::LineStalled:
        if (!s.awaitingUpload() || (s.line != Line::Object && s.line != Line::Filler))
            return { s, NoEffect };
        return { idleAfter(s),
            PurgePort | UploadStalled | StopResponseTimer | ClearReply | UnwatchLine
                | ReleaseHeld };
    }
    return { s, NoEffect };
}

} // namespace ormelin
