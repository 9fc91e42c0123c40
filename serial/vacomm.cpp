#include "serial/vacomm.h"

#include "serial/commthreads.h"
#include "serial/devicename.h"
#include "serial/linesettings.h"
#include "serial/portdevice.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace ormelin {

using namespace serialdetail;
using namespace std::chrono_literals;

namespace {

constexpr auto kPurgeAcknowledgeTimeout = 2000ms;

int rateOf(TVaBaudrate b)
{
    switch (b) {
    case TVaBaudrate::br110:
        return 110;
    case TVaBaudrate::br300:
        return 300;
    case TVaBaudrate::br600:
        return 600;
    case TVaBaudrate::br1200:
        return 1200;
    case TVaBaudrate::br2400:
        return 2400;
    case TVaBaudrate::br4800:
        return 4800;
    case TVaBaudrate::br9600:
        return 9600;
    case TVaBaudrate::br14400:
        return 14400;
    case TVaBaudrate::br19200:
        return 19200;
    case TVaBaudrate::br38400:
        return 38400;
    case TVaBaudrate::br56000:
        return 56000;
    case TVaBaudrate::br57600:
        return 57600;
    case TVaBaudrate::br115200:
        return 115200;
    case TVaBaudrate::br128000:
        return 128000;
    case TVaBaudrate::br256000:
        return 256000;
    case TVaBaudrate::brUser:
        break;
    }
    return 0;
}

LineStopBits lineStopBitsOf(TVaStopbits s)
{
    switch (s) {
    case TVaStopbits::sb1:
        break;
    case TVaStopbits::sb15:
        return LineStopBits::OneAndHalf;
    case TVaStopbits::sb2:
        return LineStopBits::Two;
    }
    return LineStopBits::One;
}

int dataBitsOf(TVaDatabits d)
{
    switch (d) {
    case TVaDatabits::db4:
        return 4;
    case TVaDatabits::db5:
        return 5;
    case TVaDatabits::db6:
        return 6;
    case TVaDatabits::db7:
        return 7;
    case TVaDatabits::db8:
        break;
    }
    return 8;
}

LineParity lineParityOf(TVaParity p)
{
    switch (p) {
    case TVaParity::paNone:
        break;
    case TVaParity::paOdd:
        return LineParity::Odd;
    case TVaParity::paEven:
        return LineParity::Even;
    case TVaParity::paMark:
        return LineParity::Mark;
    case TVaParity::paSpace:
        return LineParity::Space;
    }
    return LineParity::None;
}

} // namespace

TVaComm::TVaComm(QObject *parent)
    : QObject(parent)
    , m_hub(std::make_unique<WorkerHub>())
{
}

TVaComm::~TVaComm()
{
    closePort(false);
}

bool TVaComm::IsOpen() const
{
    return m_port != nullptr;
}

bool TVaComm::hungUp() const
{
    return IsOpen() && m_hub->deviceGone();
}

bool TVaComm::lowLatency() const
{
    return m_port && m_port->lowLatency();
}

int32_t TVaComm::queuedBytes() const
{
    return m_writer ? m_writer->unsent() : 0;
}

int64_t TVaComm::queuedTotal() const
{
    return m_writer ? m_writer->appendedTotal() : 0;
}

int64_t TVaComm::leftTotal() const
{
    return m_writer ? m_writer->leftTotal() : 0;
}

int TVaComm::pendingDeliveries() const
{
    return m_hub->pending();
}

// ---- settings ----

void TVaComm::throwIfOpen() const
{
    if (IsOpen())
        throw EVaCommError(QString::fromLatin1(kPortIsOpen));
}

void TVaComm::SetDeviceName(const QString &name)
{
    throwIfOpen();
    m_deviceName = name;
}

void TVaComm::SetDeviceFolder(const QString &folder)
{
    throwIfOpen();
    m_deviceFolder = folder;
}

void TVaComm::SetPortNum(int portNum)
{
    throwIfOpen();
    m_portNum = portNum;
}

void TVaComm::SetUpdateDCB(bool update)
{
    throwIfOpen();
    m_updateDcb = update;
}

void TVaComm::SetBuffers(const TVaBuffers &buffers)
{
    if (buffers == m_buffers)
        return;
    throwIfOpen();
    m_buffers = buffers;
}

QString TVaComm::FormattedDeviceName() const
{
    return formatDeviceName(m_deviceName, m_portNum);
}

QString TVaComm::DevicePath() const
{
    return devicePathFor(FormattedDeviceName(), m_deviceFolder);
}

void TVaComm::SetBaudrate(TVaBaudrate baudrate)
{
    if (baudrate == m_baudrate)
        return;
    m_baudrate = baudrate;
    if (baudrate != TVaBaudrate::brUser)
        m_userBaudrate = 0;
    lineSettingsChanged();
}

void TVaComm::SetUserBaudrate(int baud)
{
    if (baud == m_userBaudrate)
        return;
    m_userBaudrate = baud;
    m_baudrate = TVaBaudrate::brUser;
    lineSettingsChanged();
}

void TVaComm::SetParity(TVaParity parity)
{
    m_parity = parity;
    lineSettingsChanged();
}

void TVaComm::SetDatabits(TVaDatabits databits)
{
    m_databits = databits;
    lineSettingsChanged();
}

void TVaComm::SetStopbits(TVaStopbits stopbits)
{
    m_stopbits = stopbits;
    lineSettingsChanged();
}

void TVaComm::SetOptions(TVaCommOptions options)
{
    m_options = options;
    lineSettingsChanged();
}

void TVaComm::SetFlowControl(const TVaFlowControl &flowControl)
{
    m_flowControl = flowControl;
    lineSettingsChanged();
}

void TVaComm::SetEventChars(const TVaEventChars &eventChars)
{
    m_eventChars = eventChars;
    lineSettingsChanged();
}

int TVaComm::lineRate() const
{
    return m_baudrate == TVaBaudrate::brUser ? m_userBaudrate : rateOf(m_baudrate);
}

int TVaComm::bitsPerByte() const
{
    const int stopBits = m_stopbits == TVaStopbits::sb1 ? 1 : 2; // 1.5 is sent as 2
    return 1 + dataBitsOf(m_databits) + (m_parity == TVaParity::paNone ? 0 : 1) + stopBits;
}

void TVaComm::lineSettingsChanged()
{
    if (!IsOpen() || !m_updateDcb)
        return;
    writeDcb(*m_port);
    applyControlLines(*m_port);
    m_writer->setByteTime(
        std::chrono::nanoseconds(1'000'000'000LL * bitsPerByte() / std::max(lineRate(), 1)));
}

LineSettings TVaComm::lineSettings() const
{
    LineSettings s;
    s.baud = lineRate();
    s.dataBits = dataBitsOf(m_databits);
    s.parity = lineParityOf(m_parity);
    s.stopBits = lineStopBitsOf(m_stopbits);
    s.parityCheck = m_options.testFlag(TVaCommOption::coParityCheck);
    s.errorChar = m_options.testFlag(TVaCommOption::coErrorChar);
    s.nullStrip = m_options.testFlag(TVaCommOption::coNullStrip);
    s.outCtsFlow = m_flowControl.OutCtsFlow;
    s.outDsrFlow = m_flowControl.OutDsrFlow;
    s.dsrSensitivity = m_flowControl.DsrSensitivity;
    s.txContinueOnXoff = m_flowControl.TxContinueOnXoff;
    s.xonXoffOut = m_flowControl.XonXoffOut;
    s.xonXoffIn = m_flowControl.XonXoffIn;
    s.dtr = DtrControl(int(m_flowControl.ControlDtr));
    s.rts = RtsControl(int(m_flowControl.ControlRts));
    s.xonLimit = m_buffers.XonLimit;
    s.xoffLimit = m_buffers.XoffLimit;
    s.xonChar = m_eventChars.XonChar;
    s.xoffChar = m_eventChars.XoffChar;
    s.errorCharacter = m_eventChars.ErrorChar;
    s.eventChar = m_eventChars.EventChar;
    s.eofChar = m_eventChars.EofChar;
    return s;
}

void TVaComm::writeDcb(PortDevice &port) const
{
    if (const int err = port.writeSettings(lineSettings()))
        throw commError(kWritingDcb, err);
}

// Linux raises DTR and RTS on every open, and a Windows driver may keep what the last program
// left; lines under handshake belong to the driver. A device without modem lines answers that
// there is nothing to change.
void TVaComm::applyControlLines(PortDevice &port) const
{
    int err = 0;
    if (m_flowControl.ControlDtr != TVaControlDtr::dtrHandshake)
        err = port.setControlLine(
            ControlLine::Dtr, m_flowControl.ControlDtr == TVaControlDtr::dtrEnabled);
    if (!err && m_flowControl.ControlRts != TVaControlRts::rtsHandshake
        && m_flowControl.ControlRts != TVaControlRts::rtsToggle)
        err = port.setControlLine(
            ControlLine::Rts, m_flowControl.ControlRts == TVaControlRts::rtsEnabled);
    if (err)
        throw commError(kCallingCommFunction, err);
}

// A failure that says the device has gone is reported by whoever learns it first; the rest of
// the port's operations then go quiet instead of repeating it.
void TVaComm::raisePortFailure(const char *message, int errorCode)
{
    if (isDeviceGone(errorCode)) {
        if (!m_hub->claimDeviceGone(message, errorCode))
            return;
        // Told after the failure that is thrown here has been reported, not from inside the
        // operation that ran into it.
        const std::uint64_t session = m_hub->session();
        QMetaObject::invokeMethod(
            this, [this, session] { noteDeviceGone(session); }, Qt::QueuedConnection);
    }
    throw commError(message, errorCode);
}

void TVaComm::noteDeviceGone(std::uint64_t session)
{
    if (session != m_hub->session() || !IsOpen() || session == m_goneNoted)
        return;
    m_goneNoted = session;
    if (OnDeviceGone)
        guarded(OnDeviceGone);
}

QString TVaComm::deviceGoneText() const
{
    if (!hungUp())
        return QString();
    return commError(m_hub->goneMessage(), m_hub->goneErrorCode()).text();
}

// ---- open and close ----

void TVaComm::Open()
{
    throwIfOpen();
    const QString name = FormattedDeviceName();
    std::unique_ptr<PortDevice> port = openPortDevice(devicePathFor(name, m_deviceFolder), name);
    // In the order the driver wants them: the line first, then its queues, its timeouts and the
    // events to watch. Any failure drops the port, which closes it and puts back what it found.
    if (m_updateDcb)
        writeDcb(*port);
    applyControlLines(*port);
    if (const int err = port->setQueueSizes(m_buffers.ReadSize, m_buffers.WriteSize))
        throw commError(kInitializingBuffers, err);
    if (const int err = port->setNonWaitingReads())
        throw commError(kSettingTimeouts, err);
    int watchError = 0;
    std::unique_ptr<LineWatch> watch = port->watch(watchError);
    if (!watch)
        throw commError(kSettingEventMask, watchError);

    if (!m_doorbellWatch)
        m_doorbellWatch = m_hub->doorbell().watch(this, [this] { deliverNext(); });
    const std::uint64_t session = m_hub->beginSession();

    // Declared after the port: on a failure below they are stopped and joined before it closes.
    std::unique_ptr<TVaCommEventThread> events;
    std::unique_ptr<TVaCommWriteThread> writer;
    try {
        events = std::make_unique<TVaCommEventThread>(*m_hub, std::move(watch), session);
        events->start();
    } catch (const std::system_error &e) {
        throw commError(kSettingEventMask, e.code().value());
    }
    try {
        writer = std::make_unique<TVaCommWriteThread>(
            *m_hub, port->output(), session, std::max(m_buffers.WriteSize, 0));
        writer->setByteTime(
            std::chrono::nanoseconds(1'000'000'000LL * bitsPerByte() / std::max(lineRate(), 1)));
        writer->start();
    } catch (const std::bad_alloc &) {
        throw commError(kInitializingBuffers, outOfMemoryCode());
    } catch (const std::system_error &e) {
        throw commError(kInitializingBuffers, e.code().value());
    }

    port->keepSettings();
    m_port = std::move(port);
    m_events = std::move(events);
    m_writer = std::move(writer);
    if (OnOpen)
        guarded(OnOpen);
}

void TVaComm::Close()
{
    closePort(true);
}

void TVaComm::closePort(bool notify)
{
    if (!IsOpen())
        return;
    {
        // Both are told first so that they wind down together. A worker waiting for its delivery
        // to run wakes on the stop as well, so this holds also when Close comes from a handler.
        std::lock_guard lock(m_portLock);
        m_events->requestStop();
        m_writer->requestStop();
        m_events->join();
        m_writer->join();
    }
    m_events.reset();
    m_writer.reset();
    // Unsent bytes would make the close wait for them; Close discards them as a purge does.
    m_port->purge();
    m_port.reset();
    if (notify && OnClose)
        OnClose();
}

void TVaComm::PurgeAll()
{
    if (!IsOpen())
        return;
    std::lock_guard lock(m_portLock);
    // Unanswered, the queue stays as it is and the purge goes on with the driver's queues.
    m_writer->purge(kPurgeAcknowledgeTimeout);
    m_hub->told(0);
    if (m_hub->deviceGone())
        return; // nothing left in a device that has gone
    if (const int err = m_port->purge())
        raisePortFailure(kClearingBuffers, err);
}

// ---- lines ----

void TVaComm::SetDtrLine(bool on)
{
    if (m_flowControl.ControlDtr == TVaControlDtr::dtrHandshake)
        throw EVaCommError(QString::fromLatin1(kDtrHandshake));
    if (!IsOpen() || m_hub->deviceGone())
        return;
    if (const int err = m_port->setControlLine(ControlLine::Dtr, on))
        raisePortFailure(kCallingCommFunction, err);
}

void TVaComm::SetRtsLine(bool on)
{
    if (m_flowControl.ControlRts == TVaControlRts::rtsHandshake
        || m_flowControl.ControlRts == TVaControlRts::rtsToggle)
        throw EVaCommError(QString::fromLatin1(kRtsHandshake));
    if (!IsOpen() || m_hub->deviceGone())
        return;
    if (const int err = m_port->setControlLine(ControlLine::Rts, on))
        raisePortFailure(kCallingCommFunction, err);
}

// ---- bytes ----

int32_t TVaComm::WriteBytes(const void *bytes, int32_t count)
{
    if (!IsOpen() || count < 0 || (count > 0 && !bytes))
        return 0;
    // A device that has gone takes nothing more, and its writer frees no room. Every send says
    // so with the failure the loss was reported with, at once, rather than taking the bytes
    // into a queue that never drains or stalling the window for the write timeout.
    if (m_hub->deviceGone())
        throw EVaCommError(deviceGoneText());
    const int64_t capacity = m_writer->capacity();
    if (m_writer->queued() + int64_t(count) > capacity) {
        // The writer frees room from its own thread; this thread only watches the count.
        const auto limit = std::chrono::milliseconds(std::max(m_buffers.WriteTimeout, 0));
        const auto start = std::chrono::steady_clock::now();
        while (m_writer->queued() + int64_t(count) > capacity) {
            if (std::chrono::steady_clock::now() - start > limit)
                throw EVaCommError(QString::fromLatin1(kOutputBufferFull));
            std::this_thread::yield();
        }
    }
    m_writer->append(bytes, count);
    return count;
}

bool TVaComm::WriteByte(uint8_t byte)
{
    return WriteBytes(&byte, 1) == 1;
}

int32_t TVaComm::ReadBytes(void *dest, int32_t count)
{
    if (!IsOpen() || count <= 0 || !dest || m_hub->deviceGone())
        return 0;
    std::lock_guard lock(m_portLock);
    int got = 0;
    if (const int err = m_port->read(dest, count, got))
        raisePortFailure(kReadError, err);
    m_hub->read(got);
    return got;
}

// ---- delivery on the main thread ----

void TVaComm::deliverNext()
{
    const std::shared_ptr<Delivery> d = m_hub->takeNext();
    if (!d)
        return;
    try {
        dispatch(*d);
    } catch (const std::exception &e) {
        reportOwnFailure(failureText(e));
    } catch (...) {
        reportOwnFailure(QStringLiteral("Unknown failure"));
    }
    m_hub->markRun(d);
}

void TVaComm::reportOwnFailure(const QString &text)
{
    if (OnFailure)
        guarded([&] { OnFailure(text); });
    else
        reportFailure(text);
}

void TVaComm::dispatch(const Delivery &d)
{
    if (d.events & kRxCharEvent) {
        // A delivery from an earlier open finds its port closed.
        if (IsOpen() && d.session == m_hub->session() && !m_hub->deviceGone()) {
            int count = 0;
            int err;
            {
                std::lock_guard lock(m_portLock);
                err = m_port->bytesWaiting(count);
            }
            if (err)
                raisePortFailure(kRetrievingStatistics, err);
            m_hub->told(count);
            if (count > 0 && OnRxChar)
                OnRxChar(count);
        }
    }
    if ((d.events & kTxEmptyEvent) && OnTxEmpty)
        OnTxEmpty();
    if (d.failure != LineFailure::None) {
        // The link learns of the loss before the failure is shown, so that what the window
        // shows behind the failure box is already the lost port.
        noteDeviceGone(d.session);
        throw commError(d.failure == LineFailure::Read ? kReadError : kWriteError, d.errorCode);
    }
}

} // namespace ormelin
