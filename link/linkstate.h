#pragma once
// The link controller's state as one value, and every rule of the conversation as a transition
// of it: the port opening, closing and going; starting, holding and releasing commands; judging
// replies, fillers, giving up, late answers; watching an upload's bytes leave; what a port change
// or a lost device cancels, and what a write to flash has to do with all of it. The transition is
// pure: it returns the next state and the effects the controller carries out (timers, frames,
// results), so each rule can be read, and tested, on its own.
#include <array>
#include <chrono>
#include <cstdint>

namespace ormelin {

// The command whose reply is awaited.
enum class Awaited : uint8_t { Check, Erase, Upload };

// A command waiting for the line, by what it is for the operator.
enum class HeldCommand : uint8_t { ConnectionCheck, Erase, WriteToFlash, NextObject };

// What the operator started that a port change or a lost device can cancel.
enum class LinkOperation : uint8_t { ConnectionCheck, Erase, WriteToFlash };

// A few kinds, each at most once, in the order they came.
template <class Kind, std::size_t N> class KindList
{
public:
    bool empty() const { return m_count == 0; }
    std::size_t size() const { return m_count; }
    Kind operator[](std::size_t i) const { return m_kinds[i]; }
    const Kind *begin() const { return m_kinds.data(); }
    const Kind *end() const { return m_kinds.data() + m_count; }
    bool contains(Kind k) const
    {
        for (Kind x : *this) {
            if (x == k)
                return true;
        }
        return false;
    }
    // Where it was, if it was.
    bool remove(Kind k)
    {
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_kinds[i] == k) {
                for (std::size_t j = i + 1; j < m_count; ++j)
                    m_kinds[j - 1] = m_kinds[j];
                --m_count;
                return true;
            }
        }
        return false;
    }
    // At the end, unless it is already there.
    void add(Kind k)
    {
        if (!contains(k) && m_count < N)
            m_kinds[m_count++] = k;
    }
    Kind takeFront()
    {
        const Kind k = m_kinds[0];
        remove(k);
        return k;
    }
    friend bool operator==(const KindList &a, const KindList &b)
    {
        if (a.m_count != b.m_count)
            return false;
        for (std::size_t i = 0; i < a.m_count; ++i) {
            if (a.m_kinds[i] != b.m_kinds[i])
                return false;
        }
        return true;
    }

private:
    std::array<Kind, N> m_kinds {};
    std::size_t m_count = 0;
};

using HeldCommands = KindList<HeldCommand, 4>;
using LinkOperations = KindList<LinkOperation, 3>;

// How long an upload's bytes may stand still, none of them leaving for the line, before the line
// counts as stalled: a far end that stopped reading, a bridge whose other side went away. Bytes
// that leave slowly are waited for however long they take.
inline constexpr auto kStallMargin = std::chrono::seconds(3);

struct LinkState
{
    using Clock = std::chrono::steady_clock;
    enum class Phase : uint8_t { Closed, Idle, Awaiting };
    // Where the awaited upload's bytes are: the object's own not all out of the program yet, or
    // out of it while the line cannot have carried them yet (a pseudo-terminal, a buffering
    // adapter or a network bridge takes them long before); a filler's leaving the writer; or
    // nothing on the way, the response count running. The count starts only once the line can
    // have carried everything.
    enum class Line : uint8_t { Quiet, Object, Crossing, Filler };

    Phase phase = Phase::Closed; // Closed: no port is open
    Awaited command = Awaited::Check; // while Awaiting
    uint8_t fillersLeft = 0; // while Awaiting
    Line line = Line::Quiet; // while Awaiting an upload
    // A check or an erase was given up to let a held command run: its answer may still come,
    // during this command or a later one, until it does or the port changes.
    bool lateAnswerPossible = false;
    // The open port's device has gone: every send fails, and the loss has been told.
    bool deviceGone = false;
    // The controller has answered one of our frames since the port opened, and nothing has been
    // cut or left unanswered since: it reads our bytes as frames. Until it has, it may still be
    // inside an object an earlier, cut write left, and an answer is taken for an object only
    // once the line can have carried the object to it.
    bool inStep = false;
    // Commands started while a reply was awaited, run one at a time as the line comes free; one
    // of each kind, a later one taking the place of an earlier.
    HeldCommands held;
    // A write to flash is under way, from its start to its end, pause included.
    bool writing = false;
    // What the last port change or loss cancelled; what port changes have cancelled since a port
    // last opened, told with each selection until one does; whether the last change cut a write.
    LinkOperations cancelledNow;
    LinkOperations cancelledByPortChange;
    bool writeCut = false;
    // While an upload's bytes leave for the line: the fewest not yet on the line seen so far,
    // and since when they have not fallen.
    int32_t unsentSeen = 0;
    Clock::time_point stillSince {};

    bool awaiting() const { return phase == Phase::Awaiting; }
    bool awaitingUpload() const { return awaiting() && command == Awaited::Upload; }
    bool open() const { return phase != Phase::Closed; }
    friend bool operator==(const LinkState &, const LinkState &) = default;
};

inline constexpr uint8_t kFillerRetries = 5;

enum class LinkEvent : uint8_t {
    Opened, // a port has opened
    Closing, // a port is chosen: the open one, if any, is being closed or changed
    DeviceGone, // the open port's device has gone
    StartCheck, // the line is free and the check's frame is about to be queued
    StartErase,
    StartUpload,
    Request, // a command of the input's kind is asked for: run now, or held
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
    Drop, // a held command of the input's kind is no longer wanted
    Release, // the line is free: the first held command is taken to run
    WriteBegan, // a write to flash has started
    WriteEnded, // it has ended, however
    Output, // an output command, which expects no reply
    QueueLook, // the input's count of the upload's bytes not yet on the line, at its time
};

// What happened, and what it concerns.
struct LinkInput
{
    LinkEvent event;
    HeldCommand command = HeldCommand::ConnectionCheck; // for Request and Drop
    int32_t unsent = 0; // for QueueLook
    LinkState::Clock::time_point at {}; // for StartUpload, ResponseExpiry and QueueLook
    // For an upload's answer: it came before the line, at its rate, can have carried the object
    // to the controller, however fast the port took the bytes.
    bool beforeLineCarried = false;
};

// What the controller does after a transition, in the order listed.
enum LinkEffect : uint32_t {
    NoEffect = 0,
    CancelWrite = 1u << 0, // the write to flash under way ends: port changed, device lost, erase
    ReportLoss = 1u << 1,
    PurgePort = 1u << 2,
    StopResponseTimer = 1u << 3,
    ClearReply = 1u << 4,
    WatchLine = 1u << 5, // look at the bytes leaving until told otherwise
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
    // An acceptance came while bytes of the object had not yet left the program: it answers an
    // object an earlier, cut write left unfinished, not this one.
    UploadOutOfStep = 1u << 19,
    UploadDropped = 1u << 16, // its frame, payload or filler did not go out
    SayHeld = 1u << 20, // a command waits for the line
    SayWriteEndedByErase = 1u << 21,
    RunCheck = 1u << 22, // the command of that kind runs now
    RunErase = 1u << 23,
    RunWrite = 1u << 24,
    RunNextObject = 1u << 25,
    SendOutput = 1u << 26,
    SayOutputNotSent = 1u << 27, // no port is open
    ReleaseHeld = 1u << 17, // the line is free: held commands run, one at a time
};

struct LinkStep
{
    LinkState state;
    uint32_t effects = NoEffect;
};

// The transition for `input` in `state`.
LinkStep linkTransition(const LinkState &state, const LinkInput &input);

// What a held command is for the operator.
LinkOperation operationOf(HeldCommand command);

} // namespace ormelin
