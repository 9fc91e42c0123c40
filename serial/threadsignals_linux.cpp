// The threads' signals on Linux: eventfds, which poll() and epoll wait on beside the port's
// descriptor, and a QSocketNotifier on the doorbell for the main thread.
#include "serial/threadsignals.h"

#include <QSocketNotifier>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ormelin::serialdetail {
namespace {

int makeEventFd(int flags)
{
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | flags);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category());
    return fd;
}

void ringFd(int fd)
{
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) { }
}

bool takeFd(int fd)
{
    std::uint64_t value = 0;
    for (;;) {
        if (::read(fd, &value, sizeof value) == sizeof value)
            return true;
        if (errno != EINTR)
            return false;
    }
}

} // namespace

WakeSignal::WakeSignal()
    : m_native(makeEventFd(0))
{
}

WakeSignal::~WakeSignal()
{
    ::close(int(m_native));
}

void WakeSignal::ring()
{
    ringFd(int(m_native));
}

bool WakeSignal::take()
{
    return takeFd(int(m_native));
}

bool WakeSignal::wait(std::chrono::nanoseconds timeout)
{
    const timespec ts { static_cast<time_t>(timeout.count() / 1'000'000'000),
        static_cast<long>(timeout.count() % 1'000'000'000) };
    pollfd p { int(m_native), POLLIN, 0 };
    if (::ppoll(&p, 1, timeout.count() < 0 ? nullptr : &ts, nullptr) <= 0)
        return false;
    return take();
}

// A semaphore: one count per delivery, one taken per delivery run.
Doorbell::Doorbell()
    : m_native(makeEventFd(EFD_SEMAPHORE))
{
}

Doorbell::~Doorbell()
{
    ::close(int(m_native));
}

void Doorbell::ring()
{
    ringFd(int(m_native));
}

bool Doorbell::take()
{
    return takeFd(int(m_native));
}

void Doorbell::settle(bool) { }

QObject *Doorbell::watch(QObject *owner, std::function<void()> onRing)
{
    auto *notifier = new QSocketNotifier(int(m_native), QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, std::move(onRing));
    return notifier;
}

void setCurrentThreadPriority(WorkerPriority priority)
{
    // Nice values: two steps above normal for the writer.
    const int nice = priority == WorkerPriority::Highest ? -2 : 0;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

} // namespace ormelin::serialdetail
