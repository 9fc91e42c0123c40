// The threads' signals on Windows: event objects, which WaitForMultipleObjects waits on beside
// an overlapped operation's own event, and a QWinEventNotifier on the doorbell for the main
// thread.
#include "serial/threadsignals.h"

#include <QWinEventNotifier>

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace ormelin::serialdetail {
namespace {

std::intptr_t makeEvent(bool manualReset)
{
    const HANDLE event = ::CreateEventW(nullptr, manualReset, FALSE, nullptr);
    if (!event)
        throw std::system_error(int(::GetLastError()), std::system_category());
    return reinterpret_cast<std::intptr_t>(event);
}

HANDLE handleOf(std::intptr_t native)
{
    return reinterpret_cast<HANDLE>(native);
}

DWORD millisecondsOf(std::chrono::nanoseconds timeout)
{
    if (timeout.count() < 0)
        return INFINITE;
    // Rounded up: a wait of a few microseconds must still give the other side its moment.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    return DWORD(std::min<long long>(ms, INFINITE - 1));
}

} // namespace

// Auto-reset: the wait that sees the ring takes it.
WakeSignal::WakeSignal()
    : m_native(makeEvent(false))
{
}

WakeSignal::~WakeSignal()
{
    ::CloseHandle(handleOf(m_native));
}

void WakeSignal::ring()
{
    ::SetEvent(handleOf(m_native));
}

bool WakeSignal::take()
{
    return ::WaitForSingleObject(handleOf(m_native), 0) == WAIT_OBJECT_0;
}

bool WakeSignal::wait(std::chrono::nanoseconds timeout)
{
    return ::WaitForSingleObject(handleOf(m_native), millisecondsOf(timeout)) == WAIT_OBJECT_0;
}

// Manual-reset, set while deliveries wait: the notifier fires again after each one it ran until
// settle() finds none left.
Doorbell::Doorbell()
    : m_native(makeEvent(true))
{
}

Doorbell::~Doorbell()
{
    ::CloseHandle(handleOf(m_native));
}

void Doorbell::ring()
{
    ::SetEvent(handleOf(m_native));
}

bool Doorbell::take()
{
    return ::WaitForSingleObject(handleOf(m_native), 0) == WAIT_OBJECT_0;
}

void Doorbell::settle(bool nothingLeft)
{
    if (nothingLeft)
        ::ResetEvent(handleOf(m_native));
}

QObject *Doorbell::watch(QObject *owner, std::function<void()> onRing)
{
    auto *notifier = new QWinEventNotifier(handleOf(m_native), owner);
    QObject::connect(notifier, &QWinEventNotifier::activated, owner, std::move(onRing));
    return notifier;
}

void setCurrentThreadPriority(WorkerPriority priority)
{
    ::SetThreadPriority(::GetCurrentThread(),
        priority == WorkerPriority::Highest ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_NORMAL);
}

} // namespace ormelin::serialdetail
