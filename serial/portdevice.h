#pragma once
// The open device as the component sees it on every platform. Each platform makes it from its
// own serial facility, the way QSerialPort keeps qserialport_unix.cpp and qserialport_win.cpp
// behind one class: termios and ioctl in posixport, the Windows communications calls in winport.
// Every operation returns 0 or the platform's error code; turning codes into the component's
// messages is the component's business (commerror).
#include "serial/linesettings.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace ormelin::serialdetail {

class LineOutput;
class LineWatch;

enum class ControlLine { Dtr, Rts };

class PortDevice
{
public:
    virtual ~PortDevice() = default;

    // Writes the settings in one go and makes sure the driver took them; the error code
    // otherwise (a setting the driver silently changed is the platform's invalid-argument code).
    virtual int writeSettings(const LineSettings &settings) = 0;
    // The sizes the driver keeps for received bytes and for bytes still to send.
    virtual int setQueueSizes(int readSize, int writeSize) = 0;
    // Reads that return at once with what is waiting, possibly nothing; writes without a limit.
    virtual int setNonWaitingReads() = 0;
    // Raises or drops a modem control line. A device without modem lines (a pseudo-terminal)
    // answers 0: there is nothing to change.
    virtual int setControlLine(ControlLine line, bool on) = 0;
    // Drops everything received and not read, and everything written and not yet sent.
    virtual int purge() = 0;
    // Copies up to count bytes that are waiting, without waiting for more; got is 0 when there
    // is nothing.
    virtual int read(void *dest, int count, int &got) = 0;
    // Bytes received and waiting to be read.
    virtual int bytesWaiting(int &count) = 0;
    // The port is in use with the settings it now has; they stay when it is closed. Until this
    // is called, closing puts back what the open found, where the platform can.
    virtual void keepSettings() = 0;
    // Whether the driver hands on received bytes at once, as asked at open.
    virtual bool lowLatency() const = 0;

    // The writer's line: where it hands the write queue's bytes.
    virtual std::unique_ptr<LineOutput> output() = 0;
    // What the event worker waits on; the error code when the line's events cannot be watched.
    virtual std::unique_ptr<LineWatch> watch(int &error) = 0;
};

// Opens the device at `path` for this process alone. Throws EVaCommError: "not found", or
// "can't open" with the code, shownName in the text.
std::unique_ptr<PortDevice> openPortDevice(const QString &path, const QString &shownName);

} // namespace ormelin::serialdetail
