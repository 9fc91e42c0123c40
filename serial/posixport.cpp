#include "serial/posixport.h"

#include "common/filepath.h"
#include "serial/commerror.h"
#include "serial/commthreads.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ormelin::serialdetail {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

namespace {

// The driver's ASYNC_LOW_LATENCY flag, set or cleared, everything else it reports written back
// as it was. 0 once the driver holds the flag so; otherwise the code of a driver without the
// setting (ENOTTY), or one that refused it or took the call and kept its own (EINVAL).
int setLowLatency(int fd, bool on, bool &wasOn)
{
    serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return errno;
    wasOn = (serial.flags & ASYNC_LOW_LATENCY) != 0;
    if (wasOn == on)
        return 0;
    serial.flags = on ? (serial.flags | ASYNC_LOW_LATENCY) : (serial.flags & ~ASYNC_LOW_LATENCY);
    if (::ioctl(fd, TIOCSSERIAL, &serial) != 0)
        return errno;
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return errno;
    return ((serial.flags & ASYNC_LOW_LATENCY) != 0) == on ? 0 : EINVAL;
}

// The writer's line: the non-blocking descriptor, which takes what the driver has room for.
class PortOutput final : public LineOutput
{
public:
    explicit PortOutput(int fd)
        : m_fd(fd)
    {
    }

    long write(const char *bytes, std::size_t n, int &error) override
    {
        for (;;) {
            const ssize_t r = ::write(m_fd, bytes, n);
            if (r >= 0)
                return long(r);
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return 0;
            error = errno;
            return -1;
        }
    }

    Wait waitForRoom(WakeSignal &wake) override
    {
        pollfd fds[2] = { { m_fd, POLLOUT, 0 }, { int(wake.native()), POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
            return Wait::Ready; // EINTR: look again
        if (fds[1].revents)
            return Wait::Woken;
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))
            return Wait::Trouble;
        return Wait::Ready;
    }

    Wait pause(WakeSignal &wake, std::chrono::nanoseconds timeout) override
    {
        const timespec ts { static_cast<time_t>(timeout.count() / 1'000'000'000),
            static_cast<long>(timeout.count() % 1'000'000'000) };
        pollfd p { int(wake.native()), POLLIN, 0 };
        return ::ppoll(&p, 1, &ts, nullptr) > 0 ? Wait::Woken : Wait::TimedOut;
    }

    int unsent(int &count) override
    {
        count = 0;
        if (::ioctl(m_fd, TIOCOUTQ, &count) == 0)
            return 0;
        const int err = errno;
        return (err == ENOTTY || err == EINVAL) ? 0 : err;
    }

    // Whether the UART's shift register is empty, where the driver can tell; true where not.
    bool transmitterIdle() override
    {
        unsigned int lsr = 0;
        if (::ioctl(m_fd, TIOCSERGETLSR, &lsr) != 0)
            return true;
        return (lsr & TIOCSER_TEMT) != 0;
    }

private:
    int m_fd;
};

// The event worker's wait: epoll, edge-triggered, so that it wakes once per arrival and never
// for bytes that are merely still there.
class PosixLineWatch final : public LineWatch
{
public:
    PosixLineWatch(int fd, UniqueFd epoll)
        : m_fd(fd)
        , m_epoll(std::move(epoll))
    {
    }

    Event next(WakeSignal &wake, const WorkerHub &) override
    {
        if (!m_wakeAdded) {
            epoll_event stop {};
            stop.events = EPOLLIN;
            stop.data.fd = int(wake.native());
            ::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, int(wake.native()), &stop);
            m_wakeAdded = true;
        }
        for (;;) {
            epoll_event events[2];
            const int n = ::epoll_wait(m_epoll.get(), events, 2, -1);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return { Event::Woken, 0 }; // cannot happen with our own descriptors
            }
            std::uint32_t portEvents = 0;
            bool woken = false;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd == m_fd)
                    portEvents |= events[i].events;
                else
                    woken = true;
            }
            if (portEvents & (EPOLLHUP | EPOLLERR)) {
                // What a read would answer; a hung-up read just returns 0.
                ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, m_fd, nullptr);
                return { Event::Gone, EIO };
            }
            if (portEvents & EPOLLIN)
                return { Event::Received, 0 };
            if (woken)
                return { Event::Woken, 0 };
        }
    }

private:
    int m_fd;
    UniqueFd m_epoll;
    bool m_wakeAdded = false;
};

} // namespace

std::unique_ptr<PosixPort> PosixPort::open(const QString &path, const QString &shownName)
{
    const QByteArray encoded = encodedPath(path);
    UniqueFd fd(::open(encoded.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid())
        throw openError(shownName, errno);

    // Taken before any setting is touched, so that a second opener never disturbs the first.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        throw openError(shownName, err == EWOULDBLOCK ? EBUSY : err);
    }
    // Anything but a terminal would take the written bytes as data to keep (a file, a disk).
    SavedLineSettings found;
    if (const int err = found.take(fd.get()))
        throw openError(shownName, err);
    // Stops other openers that do not take the lock (but not root, hence the lock above).
    if (::ioctl(fd.get(), TIOCEXCL) != 0 && errno != ENOTTY)
        throw openError(shownName, errno);
    std::unique_ptr<PosixPort> port(new PosixPort(std::move(fd), std::move(found)));
    bool wasOn = false;
    port->m_lowLatency = setLowLatency(port->fd(), true, wasOn) == 0;
    port->m_lowLatencySetHere = port->m_lowLatency && !wasOn;
    return port;
}

PosixPort::~PosixPort()
{
    if (!m_keepSettings) {
        m_found.restore(m_fd.get());
        bool wasOn = false;
        if (m_lowLatencySetHere)
            setLowLatency(m_fd.get(), false, wasOn);
    }
    // Exclusive mode outlives the descriptor on a pseudo-terminal whose other end stays open:
    // without this, the next non-root open of the same device would be refused.
    ::ioctl(m_fd.get(), TIOCNXCL);
}

std::unique_ptr<PortDevice> openPortDevice(const QString &path, const QString &shownName)
{
    return PosixPort::open(path, shownName);
}

int PosixPort::writeSettings(const LineSettings &settings)
{
    return writeLineSettings(fd(), settings);
}

int PosixPort::setControlLine(ControlLine line, bool on)
{
    int lines = line == ControlLine::Dtr ? TIOCM_DTR : TIOCM_RTS;
    if (::ioctl(fd(), on ? TIOCMBIS : TIOCMBIC, &lines) == 0)
        return 0;
    const int err = errno;
    return (err == ENOTTY || err == EINVAL) ? 0 : err;
}

int PosixPort::purge()
{
    return ::tcflush(fd(), TCIOFLUSH) == 0 ? 0 : errno;
}

int PosixPort::read(void *dest, int count, int &got)
{
    got = 0;
    for (;;) {
        const ssize_t r = ::read(fd(), dest, static_cast<size_t>(count));
        if (r >= 0) {
            got = static_cast<int>(r);
            return 0;
        }
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? 0 : errno;
    }
}

int PosixPort::bytesWaiting(int &count)
{
    count = 0;
    return ::ioctl(fd(), FIONREAD, &count) == 0 ? 0 : errno;
}

std::unique_ptr<LineOutput> PosixPort::output()
{
    return std::make_unique<PortOutput>(fd());
}

std::unique_ptr<LineWatch> PosixPort::watch(int &error)
{
    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll.valid()) {
        error = errno;
        return nullptr;
    }
    epoll_event port {};
    port.events = EPOLLIN | EPOLLET;
    port.data.fd = fd();
    if (::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd(), &port) != 0) {
        error = errno;
        return nullptr;
    }
    return std::make_unique<PosixLineWatch>(fd(), std::move(epoll));
}

} // namespace ormelin::serialdetail
