#pragma once
// The conversation with the Тарвикс: opening the chosen port, the connection check, erasing the
// object table, asking for a stored object to be shown, and judging every reply. One command
// that expects a reply is on the line at a time: one started while another's reply is awaited is
// held until that reply has been judged, the link has given up on it, or the port was closed,
// changed or lost, so that no reply is ever judged for a command it does not answer. The reply
// is awaited with a 300 ms response timer that sends filler frames when it is late; for an
// upload the count starts once its bytes have left and the line can have carried them.
// Everything runs on the main thread: the port delivers its events there and the timers expire
// there.
//
// The controller alone owns the link's state (linkstate.h): every rule is a transition of it, and
// this class only carries out the effects (the port, the timers, the reply buffer, the results).
// The flash writer starts its uploads through it and hears their verdicts. What happened leaves
// as the results of linkresults.h, never as words.
#include "link/linkresults.h"
#include "link/linkstate.h"
#include "link/nonrestartingtimer.h"
#include "link/protocol.h"
#include "link/replybuffer.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace ormelin {

class CommPort;
class PayloadBuffer;
struct PreparedUpload;

inline constexpr auto kResponseTimeout = std::chrono::milliseconds(300);
// How often the bytes not yet on the line are looked at. Stillness is timed by the clock, not by
// counting looks, so that a busy machine that runs the looks late never stretches the margin.
inline constexpr auto kQueueLook = std::chrono::milliseconds(250);
// 250000 baud with a start bit, 8 data bits and 2 stop bits, for a port that cannot say.
inline constexpr double kTarviksLineBytesPerSecond = 250000.0 / 11.0;

// How the reply to an upload ended.
enum class UploadVerdict {
    Accepted,
    Refused, // the controller answered 0xFFFF: no room, or the flash is write-protected
    NoAnswer, // five fillers and a last expiry without a reply
    Stalled, // the line stopped taking the upload's bytes
    SendFailed, // its frame, payload or a filler could not be queued
    // An acceptance came while some of the object's bytes had not left the program: the
    // controller was inside an object an earlier write left unfinished.
    OutOfStep,
};

// Whoever writes to flash through the controller: its write and each of its objects start when
// the line is free, it hears the verdicts of its uploads, and its write ends when the line
// resets or an erase is pressed.
class WriteSession
{
public:
    virtual ~WriteSession() = default;
    // A write asked for with request(WriteToFlash) starts now.
    virtual void startWrite() = 0;
    // The step asked for with request(NextObject) runs now.
    virtual void nextObject() = 0;
    // `failure` carries the port's text for SendFailed.
    virtual void uploadSettled(UploadVerdict verdict, const LinkFailure &failure) = 0;
    // Ends the write under way for `why`; `failure` carries the port's text for a lost device.
    virtual void cancelWrite(WriteStop why, const LinkFailure &failure) = 0;
};

// Where the earliest moment lies at which the line can have carried everything queued, at the
// line's own rate, from the moment each byte was queued.
class LineClock
{
public:
    using Clock = std::chrono::steady_clock;
    void queued(int64_t bytes, double bytesPerSecond);
    void reset() { m_freeAt = Clock::time_point(); }
    // Rounded up to whole milliseconds; 0 once the moment has passed.
    std::chrono::milliseconds untilFree() const;

private:
    Clock::time_point m_freeAt;
};

class LinkController : public QObject, private proto::FrameSink
{
    Q_OBJECT
public:
    explicit LinkController(CommPort &port, QObject *parent = nullptr);
    ~LinkController() override;

    void setWriteSession(WriteSession *session) { m_session = session; }

    // Closes whatever port is open, opens the one named, and checks the connection. Commands
    // held for the old port are dropped.
    void selectPort(const QString &portText);
    void connectionCheck();
    // Ends a write to flash pressed before it, running or held.
    void eraseObjectTable();
    // Output commands expect no reply: they are sent at once, even while a reply is awaited.
    void outputObject(int32_t number, int type);
    // RTS off and DTR on, as the board expects them once its port is open.
    void raiseDtrLowerRts();

    // Runs the command at once when no reply is awaited; otherwise holds it until the line is
    // free. A command of a kind already held takes its place. A write and its next object run
    // through the write session.
    void request(HeldCommand kind);
    // True when one was held.
    bool dropHeld(HeldCommand kind);
    // The write session's write has begun, or has ended however it ended.
    void writeBegan() { apply({ LinkEvent::WriteBegan }); }
    void writeEnded() { apply({ LinkEvent::WriteEnded }); }

    // The flash writer's upload: its frame and payload are queued and its verdict comes to the
    // write session. False when queueing failed; the session has heard so already.
    bool sendUpload(const PreparedUpload &upload, const PayloadBuffer &payload);
    // A step of the writer failed after its upload began: nothing will answer it.
    void abandonUpload();

    bool portOpen() const;
    double lineBytesPerSecond() const;
    // True when the port's device has gone; the loss is reported first if it was not yet.
    bool lineLost();

    const LinkState &state() const { return m_state; }
    QString deviceName() const;

signals:
    void portSelected(const ormelin::PortSelection &selection);
    void portLost(const ormelin::PortLoss &loss);
    // The port failed an operation (a send, a read, a control line); the serial component's
    // text says how.
    void portFailed(const ormelin::LinkFailure &failure);
    // A command was started while a reply is awaited and waits its turn.
    void commandHeld();
    // The erase ended a write to flash that was running or held.
    void writeEndedByErase();
    void connectionChecked(ormelin::ScreenResolution resolution);
    void eraseAnswered(ormelin::EraseOutcome outcome);
    // An upload got no answer after its fillers.
    void uploadUnanswered();
    // The line stopped taking an upload's bytes; the port's queues have been purged.
    void lineStalled(const QString &device);
    // An acceptance came before the object could have been received: the controller is out of
    // step with the link. The port's queues have been purged.
    void controllerOutOfStep();
    void outputSent(int32_t number);
    // An output command could not be sent: no port is open.
    void outputNotSent();

private:
    // What some effects report besides the input itself.
    struct EventData
    {
        ScreenResolution resolution {};
        EraseOutcome erase = EraseOutcome::NoMeaning;
        QString failure;
        std::function<void()> output; // queues an output command's frames
    };
    void apply(const LinkInput &input);
    void apply(const LinkInput &input, const EventData &data);
    void cancelWrite(LinkEvent event, const QString &failure);

    void onBytesReceived(int32_t count);
    void onResponseTimerExpiry();
    void onTransmitEmpty();
    void onDeviceGone();
    void onPortFailure(const QString &text);
    // Runs a port event's handler: the port's own failures become results, anything else goes
    // to the general failure handler.
    template <class F> void portEvent(F &&work);

    void startConnectionCheck();
    void startErase();
    // Queues a command's frame; a failure ends the command and is reported.
    bool send(const std::function<void(proto::FrameSink &)> &frame);
    void sendFailed(const QString &failure);
    void releaseHeld();
    FailureKind failedPortKind() const;
    std::chrono::milliseconds answerSlack() const;

    // FrameSink: every byte queued advances the line clock.
    bool WriteByte(uint8_t byte) override;
    int32_t WriteBytes(const void *bytes, int32_t count) override;
    void lineQueued(int32_t bytes);
    void onQueueLook();

    CommPort &m_port;
    WriteSession *m_session = nullptr;
    LinkState m_state;
    ReplyBuffer m_reply;
    NonRestartingTimer m_responseTimer { kResponseTimeout };
    QTimer m_queueWatch; // for a line that stops taking an upload's bytes
    QTimer m_lineCarried; // for the moment the line can have carried an object
    LineClock m_lineClock;
    int64_t m_objectEnd = 0; // where the awaited object's last byte lies in the port's queue
    std::chrono::duration<double> m_objectLineTime {}; // what the line needs to carry it
};

} // namespace ormelin
