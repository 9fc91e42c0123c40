#include "serial/winport.h"

#include "serial/commerror.h"
#include "serial/commthreads.h"
#include "serial/linesettings_win.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>

namespace ormelin::serialdetail {

using namespace std::chrono_literals;

namespace {

// A read waits this long at most for the driver to hand over what is waiting; with the port's
// timeouts it hands it over at once.
constexpr DWORD kReadTimeoutMs = 1000;
// The line events watched: bytes received and line errors. Transmit-empty comes from the writer.
constexpr DWORD kWatchedEvents = EV_RXCHAR | EV_ERR;
// How long a watch that found nothing new, or a wait the driver gave up at once, rests before it
// asks again: a driver that cannot wait for line events (Wine on a pseudo-terminal gives up on
// every wait within a millisecond, and reports bytes as long as they are waiting) is polled
// rather than spun on.
constexpr auto kWatchRetry = 5ms;

int lastError()
{
    return int(::GetLastError());
}

OVERLAPPED operationOn(HANDLE event)
{
    OVERLAPPED o;
    std::memset(&o, 0, sizeof o);
    o.hEvent = event;
    return o;
}

// A device that answers with one of these has gone: a read of it would fail so.
int goneCode(HANDLE port)
{
    DWORD status = 0;
    if (::GetCommModemStatus(port, &status))
        return 0;
    const int err = lastError();
    return isDeviceGone(err) ? err : 0;
}

// The writer's line. Bytes go to the driver in pieces the line carries in about a quarter of a
// second, one overlapped WriteFile at a time, from storage of the line's own: the queue's bytes
// move as soon as they are handed over, while a write still reads its bytes until it completes.
// A piece is handed over when WriteFile takes it, so the bytes that have left the program, and
// the ones that stand still when the line stops, are known even from a driver that does not
// count what it holds (Wine's, on a pseudo-terminal).
class WinLineOutput final : public LineOutput
{
public:
    static constexpr std::size_t kLargestPiece = 64 * 1024;

    WinLineOutput(HANDLE port, UniqueHandle done)
        : m_port(port)
        , m_done(std::move(done))
        , m_storage(std::make_unique_for_overwrite<char[]>(kLargestPiece))
    {
    }

    // The driver must let go of the storage before it is freed.
    ~WinLineOutput() override { abandon(); }

    // PurgeComm aborts the write under way as well, but not every driver does (Wine's does not);
    // the write is cancelled here and waited for, so that the purge finds nothing left of it.
    void abandon() override
    {
        if (!m_inFlight)
            return;
        ::CancelIoEx(m_port, &m_operation);
        DWORD written = 0;
        ::GetOverlappedResult(m_port, &m_operation, &written, TRUE);
        m_inFlight = false;
    }

    void setByteTime(std::chrono::nanoseconds byteTime) override
    {
        m_byteTimeNs.store(std::max<std::int64_t>(byteTime.count(), 1));
    }

    long write(const char *bytes, std::size_t n, int &error) override
    {
        if (m_inFlight) {
            const Settled s = settle();
            if (s.pending)
                return 0;
            if (s.error) {
                error = s.error;
                return -1;
            }
        }
        const DWORD piece = DWORD(std::min(n, pieceSize()));
        std::memcpy(m_storage.get(), bytes, piece);
        ::ResetEvent(m_done.get());
        m_operation = operationOn(m_done.get());
        DWORD written = 0;
        if (::WriteFile(m_port, m_storage.get(), piece, &written, &m_operation))
            return long(written);
        const int err = lastError();
        if (err != ERROR_IO_PENDING) {
            error = err;
            return -1;
        }
        m_inFlight = true;
        return long(piece);
    }

    Wait waitForRoom(WakeSignal &wake) override
    {
        if (!m_inFlight)
            return Wait::Ready;
        const HANDLE handles[2] = { m_done.get(), reinterpret_cast<HANDLE>(wake.native()) };
        const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        return r == WAIT_OBJECT_0 + 1 ? Wait::Woken : Wait::Ready;
    }

    Wait pause(WakeSignal &wake, std::chrono::nanoseconds timeout) override
    {
        const HANDLE wakeHandle = reinterpret_cast<HANDLE>(wake.native());
        const HANDLE handles[2] = { wakeHandle, m_done.get() };
        const DWORD ms = DWORD(std::chrono::ceil<std::chrono::milliseconds>(timeout).count());
        const DWORD r = ::WaitForMultipleObjects(m_inFlight ? 2 : 1, handles, FALSE, ms);
        if (r == WAIT_OBJECT_0)
            return Wait::Woken;
        return r == WAIT_OBJECT_0 + 1 ? Wait::Ready : Wait::TimedOut;
    }

    int unsent(int &count) override
    {
        count = 0;
        if (m_inFlight) {
            if (const Settled s = settle(); s.error)
                return s.error;
        }
        DWORD errors = 0;
        COMSTAT stat;
        if (!::ClearCommError(m_port, &errors, &stat))
            return lastError();
        count = int(stat.cbOutQue);
        return 0;
    }

    // A driver's write completes once its bytes are on their way out of the transmitter.
    bool transmitterIdle() override { return !m_inFlight || !settle().pending; }

private:
    struct Settled
    {
        bool pending = false;
        int error = 0;
    };

    // Looks whether the write under way has completed. A write a purge cut short is no failure:
    // its bytes were meant to go.
    Settled settle()
    {
        if (!m_inFlight)
            return {};
        DWORD written = 0;
        if (::GetOverlappedResult(m_port, &m_operation, &written, FALSE)) {
            m_inFlight = false;
            return {};
        }
        const int err = lastError();
        if (err == ERROR_IO_INCOMPLETE)
            return { true, 0 };
        m_inFlight = false;
        return { false, err == ERROR_OPERATION_ABORTED ? 0 : err };
    }

    std::size_t pieceSize() const
    {
        const std::int64_t quarterSecond = 250'000'000 / m_byteTimeNs.load();
        return std::size_t(std::clamp<std::int64_t>(quarterSecond, 16, kLargestPiece));
    }

    HANDLE m_port;
    UniqueHandle m_done;
    std::unique_ptr<char[]> m_storage;
    OVERLAPPED m_operation {};
    bool m_inFlight = false;
    std::atomic<std::int64_t> m_byteTimeNs { 44000 };
};

// The event worker's wait: WaitCommEvent, overlapped, on the mask set at open. A receive event
// is passed on only for bytes beyond those the main thread was told of, so that bytes it leaves
// unread are counted again when more arrive, and not before.
class WinLineWatch final : public LineWatch
{
public:
    WinLineWatch(HANDLE port, UniqueHandle done)
        : m_port(port)
        , m_done(std::move(done))
    {
    }

    ~WinLineWatch() override
    {
        if (m_waiting) {
            // A new mask ends a wait under way at once; the cancel covers drivers that ignore it.
            ::SetCommMask(m_port, 0);
            ::CancelIoEx(m_port, &m_operation);
            DWORD n = 0;
            ::GetOverlappedResult(m_port, &m_operation, &n, TRUE);
        }
    }

    Event next(WakeSignal &wake, const WorkerHub &hub) override
    {
        const HANDLE wakeHandle = reinterpret_cast<HANDLE>(wake.native());
        for (;;) {
            bool atOnce = false;
            int failure = 0;
            if (!m_waiting) {
                ::ResetEvent(m_done.get());
                m_operation = operationOn(m_done.get());
                m_events = 0;
                atOnce = true;
                if (!::WaitCommEvent(m_port, &m_events, &m_operation)) {
                    failure = lastError();
                    if (failure == ERROR_IO_PENDING) {
                        failure = 0;
                        m_waiting = true;
                        atOnce = false;
                    }
                }
            }
            if (m_waiting) {
                const HANDLE handles[2] = { m_done.get(), wakeHandle };
                if (::WaitForMultipleObjects(2, handles, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
                    return { Event::Woken, 0 }; // the wait stays under way for the next call
                m_waiting = false;
                DWORD n = 0;
                if (!::GetOverlappedResult(m_port, &m_operation, &n, FALSE))
                    failure = lastError();
            }
            if (failure) {
                if (const int gone = goneCode(m_port))
                    return { Event::Gone, gone };
                if (wake.wait(kWatchRetry))
                    return { Event::Woken, 0 };
                continue;
            }
            if (m_events & (EV_RXCHAR | EV_ERR)) {
                // Also clears the driver's error flags, which an EV_ERR leaves set.
                DWORD errors = 0;
                COMSTAT stat;
                if (!::ClearCommError(m_port, &errors, &stat)) {
                    const int err = lastError();
                    if (isDeviceGone(err))
                        return { Event::Gone, err };
                } else if (std::int32_t(stat.cbInQue) > hub.toldUnread()) {
                    return { Event::Received, 0 };
                }
            }
            if (atOnce && wake.wait(kWatchRetry))
                return { Event::Woken, 0 };
        }
    }

private:
    HANDLE m_port;
    UniqueHandle m_done;
    OVERLAPPED m_operation {};
    DWORD m_events = 0;
    bool m_waiting = false;
};

} // namespace

UniqueHandle &UniqueHandle::operator=(UniqueHandle &&other) noexcept
{
    if (this != &other) {
        if (valid())
            ::CloseHandle(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

UniqueHandle::~UniqueHandle()
{
    if (valid())
        ::CloseHandle(m_handle);
}

UniqueHandle makeOperationEvent()
{
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        throw std::system_error(lastError(), std::system_category());
    return UniqueHandle(event);
}

std::unique_ptr<PortDevice> openPortDevice(const QString &path, const QString &shownName)
{
    return WinPort::open(path, shownName);
}

std::unique_ptr<WinPort> WinPort::open(const QString &path, const QString &shownName)
{
    // The name as the ANSI functions take it; no sharing: a port is one program's at a time.
    const QByteArray name = path.toLocal8Bit();
    UniqueHandle handle(::CreateFileA(name.constData(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!handle.valid())
        throw openError(shownName, lastError());
    UniqueHandle readDone;
    try {
        readDone = makeOperationEvent();
    } catch (const std::system_error &e) {
        throw openError(shownName, e.code().value());
    }
    return std::unique_ptr<WinPort>(new WinPort(std::move(handle), std::move(readDone)));
}

int WinPort::writeSettings(const LineSettings &settings)
{
    return writeLineSettings(handle(), settings);
}

int WinPort::setQueueSizes(int readSize, int writeSize)
{
    return ::SetupComm(handle(), DWORD(std::max(readSize, 0)), DWORD(std::max(writeSize, 0)))
        ? 0
        : lastError();
}

int WinPort::setNonWaitingReads()
{
    COMMTIMEOUTS timeouts;
    std::memset(&timeouts, 0, sizeof timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return ::SetCommTimeouts(handle(), &timeouts) ? 0 : lastError();
}

int WinPort::setControlLine(ControlLine line, bool on)
{
    const DWORD function
        = line == ControlLine::Dtr ? (on ? SETDTR : CLRDTR) : (on ? SETRTS : CLRRTS);
    if (::EscapeCommFunction(handle(), function))
        return 0;
    // A device without modem lines (a pseudo-terminal under Wine) has nothing to change.
    const int err = lastError();
    return (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION) ? 0 : err;
}

int WinPort::purge()
{
    return ::PurgeComm(handle(), PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR)
        ? 0
        : lastError();
}

int WinPort::read(void *dest, int count, int &got)
{
    got = 0;
    ::ResetEvent(m_readDone.get());
    OVERLAPPED operation = operationOn(m_readDone.get());
    DWORD n = 0;
    if (::ReadFile(handle(), dest, DWORD(count), &n, &operation)) {
        got = int(n);
        return 0;
    }
    const int err = lastError();
    if (err != ERROR_IO_PENDING)
        return err;
    if (::WaitForSingleObject(m_readDone.get(), kReadTimeoutMs) != WAIT_OBJECT_0) {
        // Not left under way: it would take bytes into storage that is no longer ours.
        ::CancelIoEx(handle(), &operation);
        ::GetOverlappedResult(handle(), &operation, &n, TRUE);
        got = int(n);
        return 0;
    }
    if (!::GetOverlappedResult(handle(), &operation, &n, FALSE)) {
        const int failed = lastError();
        return failed == ERROR_OPERATION_ABORTED ? 0 : failed;
    }
    got = int(n);
    return 0;
}

int WinPort::bytesWaiting(int &count)
{
    count = 0;
    DWORD errors = 0;
    COMSTAT stat;
    if (!::ClearCommError(handle(), &errors, &stat))
        return lastError();
    count = int(stat.cbInQue);
    return 0;
}

std::unique_ptr<LineOutput> WinPort::output()
{
    return std::make_unique<WinLineOutput>(handle(), makeOperationEvent());
}

std::unique_ptr<LineWatch> WinPort::watch(int &error)
{
    if (!::SetCommMask(handle(), kWatchedEvents)) {
        error = lastError();
        return nullptr;
    }
    try {
        return std::make_unique<WinLineWatch>(handle(), makeOperationEvent());
    } catch (const std::system_error &e) {
        error = e.code().value();
        return nullptr;
    }
}

} // namespace ormelin::serialdetail
