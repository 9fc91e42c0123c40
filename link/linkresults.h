#pragma once
// What the link tells its user happened, as values. The link never chooses words: the window's
// presenter turns these into the status line, the gauge, the indicator and the boxes, and
// ormelin-flash into its records and exit codes, both through the texts of words/.
#include "link/linkstate.h"
#include "link/replybuffer.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace ormelin {

// What kind of failure ended something the link was doing, so that no user has to tell them
// apart by their texts.
enum class FailureKind {
    Row, // a list row's number, type or sizes
    File, // an object's file could not be read
    Picture, // a picture could not be loaded or encoded
    PortOpen, // the port did not open
    PortLost, // the port's device went away
    PortFailed, // another operation of the port failed
    Stalled, // the line stopped taking an upload's bytes
    Refused, // the controller answered 0xFFFF
    NoReply, // the controller did not answer
    OutOfStep, // the controller answered before it could have received the object
    Cancelled, // a port change or an erase ended it
    Unexpected, // anything else
};

// A failure: its kind, and the text the serial component or the picture loader gave for it (in
// their own English words), empty where they gave none.
struct LinkFailure
{
    FailureKind kind = FailureKind::Unexpected;
    QString text;
    friend bool operator==(const LinkFailure &, const LinkFailure &) = default;
};

// A port was chosen: it opened, or did not with the serial component's reason.
struct PortSelection
{
    QString device; // as the link's messages name it
    bool opened = false;
    LinkFailure failure; // why it did not open
    // What port changes have cancelled, told after each port's own status until a port opens: a
    // name typed into the port box selects a port at every keystroke, and only the first of them
    // found the commands still running.
    QList<LinkOperation> cancelled;
    bool writeCut = false; // this very change ended a write to flash
};

// The open port's device has gone; `failure` carries the serial component's own text for it.
struct PortLoss
{
    QString device;
    LinkFailure failure;
    QList<LinkOperation> cancelled;
};

// Why a list row did not become an upload. The fields beside `problem` are what its message
// names: the row's path, type text or number, or a failure's own text.
enum class PrepareProblem {
    BadNumber, // the number cell does not parse
    UnknownType, // the type text is none of the five
    NumberOutOfRange, // outside 0..1319
    BadCharSize, // a font's width or height does not parse
    CharSizeOutOfRange, // a font's width or height above 255
    FileUnreadable, // the object's file cannot be read
    FileTooLong, // the object's file is longer than a payload can be
    PictureInvalid, // not a picture the loader takes (extension, headers); `detail` says why
    PictureFailure, // the picture could not be loaded or encoded at all; `detail` says why
};

struct PrepareFailure
{
    PrepareProblem problem = PrepareProblem::BadNumber;
    QString path;
    QString typeText;
    int32_t number = 0;
    QString detail;
};

// How one object of a write to flash ended.
enum class ObjectVerdict {
    Written, // the controller accepted it
    Refused, // the controller answered 0xFFFF: no room, or the flash is write-protected
    NoReply, // no answer after the fillers
    Stalled, // the line stopped taking its bytes
    NotPrepared, // its row, file or picture failed before anything was sent (`prepare`)
    SendFailed, // queueing its frame or payload failed
    DeviceLost, // the port's device went while it was on the line
    Cancelled, // a port change or an erase ended the write while it was on the line
    Failed, // anything else that ended its step
    // An acceptance came while some of its bytes had not yet left the program: the controller
    // was still inside an object an earlier, cut write left unfinished, and took this one's
    // first bytes as that object's last. What it now holds under either number is unknown.
    OutOfStep,
};

// The fields of an upload frame besides the payload bytes.
struct UploadFields
{
    int32_t number = 0;
    int type = 0;
    uint8_t command = 0; // image, font or script upload
    uint8_t format = 0; // picture kind or font format
    int32_t width = 0; // picture width and height, or a font's character width and height
    int32_t height = 0;
    int32_t size = 0; // payload bytes
    friend bool operator==(const UploadFields &, const UploadFields &) = default;
};

// An object whose frame and payload are queued; its verdict follows as an ObjectOutcome.
struct ObjectStart
{
    int row = 0;
    int32_t number = 0;
    int type = 0;
    int64_t bytes = 0;
    UploadFields fields;
    QByteArray sha256; // of the payload bytes sent
};

struct ObjectOutcome
{
    int row = 0;
    int32_t number = -1; // -1 when its number cell did not parse
    int type = -1; // -1 when its type text is unknown
    int64_t bytes = 0; // payload bytes queued; 0 when nothing was sent
    ObjectVerdict verdict = ObjectVerdict::Written;
    PrepareFailure prepare; // for NotPrepared
    // For every verdict but Written: its kind, and the port's or loader's text where there is
    // one (SendFailed, DeviceLost, Failed).
    LinkFailure failure;
};

// Why a write to flash ended.
enum class WriteStop {
    Completed, // every object accepted
    PortNotOpen,
    EmptyList, // no row holds an object
    ListEnded, // the list was cut short while the write ran
    ObjectFailed, // an object ended it; its ObjectOutcome says how
    PortChanged,
    Erase, // the erase was pressed
    DeviceLost,
};

struct WriteSummary
{
    WriteStop stop = WriteStop::Completed;
    bool started = false; // the gauge was shown for it
    int objectsWritten = 0;
    int64_t bytes = 0; // payload bytes queued during the write
    int64_t elapsedMs = 0;
    double lineBytesPerSecond = 0; // what the line can carry, 0 when unknown
};

} // namespace ormelin
