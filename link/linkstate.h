#pragma once
// The link controller's state as one value, and every rule of the conversation as a transition
// of it: starting and holding commands, judging replies, fillers, giving up, late answers, a lost
// device and a changed port. The transition is pure: it returns the next state and the effects
// the controller carries out (timers, frames, results), so each rule can be read, and tested, on
// its own.
#include <cstdint>

namespace ormelin {

// The command whose reply is awaited.
enum class Awaited : uint8_t { Check, Erase, Upload };

struct LinkState
{
    enum class Phase : uint8_t { Closed, Idle, Awaiting };
    // Where the awaited upload's bytes are: the object's own not all out of the program yet, or
    // out of it while the line cannot have carried them yet (a pseudo-terminal, a buffering
    // adapter or a network bridge takes them long before); a filler's leaving the writer; or
    // nothing on the way, the response count running. The count starts only once the line can
    // have carried everything.
    enum class Line : uint8_t { Quiet, Object, Crossing, Filler };

    Phase phase = Phase::Closed;
    Awaited command = Awaited::Check; // while Awaiting
    uint8_t fillersLeft = 0; // while Awaiting
    Line line = Line::Quiet; // while Awaiting an upload
    // A check or an erase was given up to let a held command run: its answer may still come,
    // during this command or a later one, until it does or the port changes.
    bool lateAnswerPossible = false;
    // The open port's device has gone: every send fails, and the loss has been told.
    bool deviceGone = false;

    bool awaiting() const { return phase == Phase::Awaiting; }
    bool awaitingUpload() const { return awaiting() && command == Awaited::Upload; }
    friend bool operator==(const LinkState &, const LinkState &) = default;
};

inline constexpr uint8_t kFillerRetries = 5;

enum class LinkEvent : uint8_t {
    Opened, // a port has opened
    Closing, // the open port is being closed or changed
    DeviceGone, // the open port's device has gone
    StartCheck, // the line is free and the check's frame is about to be queued
    StartErase,
    StartUpload,
    CommandHeld, // a command was started while a reply is awaited, and is held
    SendFailed, // the frame of the awaited command did not go out
    TransmitEmpty, // everything queued has left the writer
    LineCarried, // the line can have carried everything queued, at its rate
    ReplyAccepted, // a complete reply shaped as an upload's acceptance (status 0x0000)
    ReplyRefused, // a complete reply whose status is 0xFFFF
    ReplyOther, // any other complete reply (a check's or an erase's shape)
    ResponseExpiry, // the response timer expired
    LineStalled, // the awaited upload's bytes have stood still, not leaving for the line
    // Every byte of the awaited object has left the program, learnt when an answer came before
    // the writer's word that the line has drained.
    ObjectLeft,
};

// What the controller does after a transition, in the order listed.
enum LinkEffect : uint32_t {
    NoEffect = 0,
    CancelEverything = 1u << 0, // held commands dropped, a write to flash ended, an upload dropped
    ReportLoss = 1u << 1,
    PurgePort = 1u << 2,
    StopResponseTimer = 1u << 3,
    ClearReply = 1u << 4,
    WatchLine = 1u << 5, // until transmit-empty, watch for the line stalling
    UnwatchLine = 1u << 6,
    StartResponseTimer = 1u << 7, // 300 ms from now
    // 300 ms from now, but never before the line can have carried everything queued
    StartResponseCount = 1u << 8,
    WaitForLine = 1u << 18, // LineCarried once the line can have carried everything queued
    SendFiller = 1u << 9,
    ReportResolution = 1u << 10,
    ReportErase = 1u << 11,
    UploadAccepted = 1u << 12,
    UploadRefused = 1u << 13,
    UploadUnanswered = 1u << 14,
    UploadStalled = 1u << 15,
    UploadDropped = 1u << 16, // its frame, payload or filler did not go out
    ReleaseHeld = 1u << 17, // the line is free: the first held command runs
    // An acceptance came while bytes of the object had not yet left the program: it answers an
    // object an earlier, cut write left unfinished, not this one.
    UploadOutOfStep = 1u << 19,
};

struct LinkStep
{
    LinkState state;
    uint32_t effects = NoEffect;
};

// The transition for `event` in `state`; `held` tells whether commands are held behind the
// awaited one.
LinkStep linkTransition(const LinkState &state, LinkEvent event, bool held);

} // namespace ormelin
