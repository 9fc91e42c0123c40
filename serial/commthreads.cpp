#include "serial/commthreads.h"

#include "serial/commerror.h"

#include <algorithm>
#include <cstring>

namespace ormelin::serialdetail {

using namespace std::chrono_literals;

// ---- TVaWaitEvent ----

void TVaWaitEvent::set()
{
    {
        std::lock_guard lock(m_hub.lock);
        m_on = true;
    }
    m_hub.changed.notify_all();
    if (m_wake)
        m_wake->ring();
}

void TVaWaitEvent::reset()
{
    std::lock_guard lock(m_hub.lock);
    m_on = false;
}

bool TVaWaitEvent::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_hub.lock);
    return m_hub.changed.wait_for(lock, timeout, [this] { return m_on; });
}

// ---- WorkerHub ----

WorkerHub::WorkerHub() = default;

bool WorkerHub::handOver(const std::shared_ptr<Delivery> &d, const TVaWaitEvent &stop,
    const TVaWaitEvent *purgeRequest, const std::function<void()> &onPurge)
{
    std::unique_lock lock(sync.lock);
    m_queue.push_back(d);
    m_doorbell.ring();
    for (;;) {
        if (d->ran)
            return true;
        if (stop.isSet(lock))
            return false;
        if (purgeRequest && purgeRequest->isSet(lock)) {
            lock.unlock();
            onPurge();
            lock.lock();
            continue;
        }
        sync.changed.wait(lock);
    }
}

std::shared_ptr<Delivery> WorkerHub::takeNext()
{
    std::lock_guard lock(sync.lock);
    if (!m_doorbell.take())
        return nullptr;
    if (m_queue.empty()) {
        m_doorbell.settle(true);
        return nullptr;
    }
    auto d = m_queue.front();
    m_queue.pop_front();
    m_doorbell.settle(m_queue.empty());
    return d;
}

void WorkerHub::markRun(const std::shared_ptr<Delivery> &d)
{
    {
        std::lock_guard lock(sync.lock);
        d->ran = true;
    }
    sync.changed.notify_all();
}

int WorkerHub::pending()
{
    std::lock_guard lock(sync.lock);
    return static_cast<int>(m_queue.size());
}

std::uint64_t WorkerHub::beginSession()
{
    m_deviceGone.store(false);
    m_told.store(0);
    return ++m_session;
}

bool WorkerHub::claimDeviceGone(const char *message, int errorCode)
{
    std::lock_guard lock(sync.lock);
    if (m_deviceGone.exchange(true))
        return false;
    m_goneMessage = message;
    m_goneErrorCode = errorCode;
    return true;
}

const char *WorkerHub::goneMessage()
{
    std::lock_guard lock(sync.lock);
    return m_goneMessage ? m_goneMessage : kWriteError;
}

int WorkerHub::goneErrorCode()
{
    std::lock_guard lock(sync.lock);
    return m_goneErrorCode;
}

void WorkerHub::read(std::int32_t count)
{
    std::int32_t told = m_told.load();
    while (told > 0 && !m_told.compare_exchange_weak(told, std::max(0, told - count))) { }
}

// ---- TVaCommBuffer ----

TVaCommBuffer::TVaCommBuffer(std::int32_t capacity)
    : m_storage(std::make_unique_for_overwrite<char[]>(static_cast<size_t>(std::max(capacity, 1))))
    , m_capacity(std::max(capacity, 0))
{
}

void TVaCommBuffer::append(const void *bytes, std::int32_t n)
{
    const std::int32_t count = m_count.load(std::memory_order_relaxed);
    if (n > 0)
        std::memcpy(m_storage.get() + count, bytes, static_cast<size_t>(n));
    m_count.store(count + n, std::memory_order_release);
}

void TVaCommBuffer::removeFront(std::int32_t n)
{
    const std::int32_t count = m_count.load(std::memory_order_relaxed);
    n = std::clamp(n, 0, count);
    std::memmove(m_storage.get(), m_storage.get() + n, static_cast<size_t>(count - n));
    m_count.store(count - n, std::memory_order_release);
}

// ---- CommWorker ----

void CommWorker::start()
{
    m_thread = std::thread([this] { run(); });
}

void CommWorker::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

// ---- TVaCommWriteThread ----

TVaCommWriteThread::TVaCommWriteThread(
    WorkerHub &hub, std::unique_ptr<LineOutput> line, std::uint64_t session, std::int32_t capacity)
    : m_hub(hub)
    , m_line(std::move(line))
    , m_session(session)
    , m_queue(capacity)
    // Rings the writer out of its wait for the line to drain: bytes queued meanwhile go out
    // behind the others instead of after a silence.
    , m_dataReady(hub.sync, &m_wake)
    , m_stop(hub.sync, &m_wake)
    , m_purgeRequest(hub.sync, &m_wake)
    , m_purgeAcknowledged(hub.sync)
{
}

TVaCommWriteThread::~TVaCommWriteThread()
{
    requestStop();
    join();
}

std::int32_t TVaCommWriteThread::unsent() const
{
    std::lock_guard lock(m_queueLock);
    return std::max(0, m_queue.count() - m_handed.load(std::memory_order_acquire))
        + m_driverUnsent.load(std::memory_order_acquire);
}

std::int64_t TVaCommWriteThread::appendedTotal() const
{
    std::lock_guard lock(m_queueLock);
    return m_appended;
}

std::int64_t TVaCommWriteThread::leftTotal() const
{
    // The line lock first, as the writer holds it across a write call; the queue lock is never
    // held while the line lock is taken.
    std::lock_guard line(m_lineLock);
    std::lock_guard lock(m_queueLock);
    return m_appended - std::max(0, m_queue.count() - m_handed.load(std::memory_order_acquire));
}

void TVaCommWriteThread::append(const void *bytes, std::int32_t count)
{
    std::lock_guard lock(m_queueLock);
    m_queue.append(bytes, count);
    m_appended += count;
    m_dataReady.set();
}

bool TVaCommWriteThread::purge(std::chrono::milliseconds timeout)
{
    m_purgeAcknowledged.reset();
    m_purgeRequest.set();
    return m_purgeAcknowledged.wait(timeout);
}

void TVaCommWriteThread::acknowledgePurge()
{
    m_line->abandon();
    // The writer empties the queue itself: it is the one that knows no write is reading it.
    {
        std::lock_guard lock(m_queueLock);
        m_queue.clear();
        m_handed.store(0, std::memory_order_release);
    }
    m_driverUnsent.store(0, std::memory_order_release);
    m_purgeRequest.reset();
    m_purgeAcknowledged.set();
}

TVaCommWriteThread::Interrupt TVaCommWriteThread::takeInterrupt()
{
    m_wake.take();
    std::unique_lock lock(m_hub.sync.lock);
    if (m_stop.isSet(lock))
        return Interrupt::Stop;
    if (m_purgeRequest.isSet(lock)) {
        lock.unlock();
        acknowledgePurge();
        return Interrupt::Purge;
    }
    return Interrupt::None;
}

void TVaCommWriteThread::run()
{
    setCurrentThreadPriority(WorkerPriority::Highest);
    for (;;) {
        {
            std::unique_lock lock(m_hub.sync.lock);
            m_hub.sync.changed.wait(lock, [&] {
                return m_stop.isSet(lock) || m_purgeRequest.isSet(lock) || m_dataReady.isSet(lock);
            });
            if (m_stop.isSet(lock))
                return;
            if (m_purgeRequest.isSet(lock)) {
                lock.unlock();
                acknowledgePurge();
                continue;
            }
        }
        std::int32_t n;
        {
            std::lock_guard lock(m_queueLock);
            n = m_queue.count();
        }
        int errorCode = 0;
        Outcome outcome = sendQueued(n, errorCode);
        if (outcome == Outcome::Sent) {
            if (!removeSent(n))
                continue; // queued meanwhile: straight behind, the line still busy
            outcome = waitUntilSent(errorCode);
            if (outcome == Outcome::Sent && !reportEmpty())
                return;
        }
        switch (outcome) {
        case Outcome::Sent:
        case Outcome::MoreQueued:
        case Outcome::Abandoned:
            break;
        case Outcome::Stopped:
            return;
        case Outcome::Failed:
            failed(errorCode);
            return;
        }
    }
}

// Hands the first n queued bytes to the line. Bytes appended meanwhile go behind these n and are
// not part of this write.
TVaCommWriteThread::Outcome TVaCommWriteThread::sendQueued(std::int32_t n, int &errorCode)
{
    const char *bytes = m_queue.data();
    std::int32_t done = 0;
    bool lineReportedTrouble = false;
    while (done < n) {
        long r;
        int writeError = 0;
        {
            std::lock_guard line(m_lineLock);
            r = m_line->write(bytes + done, static_cast<size_t>(n - done), writeError);
            if (r > 0)
                m_handed.store(done + static_cast<std::int32_t>(r), std::memory_order_release);
        }
        if (r > 0) {
            done += static_cast<std::int32_t>(r);
            lineReportedTrouble = false;
            continue;
        }
        if (r < 0) {
            errorCode = writeError;
            return Outcome::Failed;
        }
        if (lineReportedTrouble) {
            // The line said it cannot take anything, yet a write neither fails nor takes
            // anything: waiting again would spin.
            errorCode = inputOutputErrorCode();
            return Outcome::Failed;
        }
        switch (m_line->waitForRoom(m_wake)) {
        case LineOutput::Wait::Woken:
            switch (takeInterrupt()) {
            case Interrupt::Stop:
                return Outcome::Stopped;
            case Interrupt::Purge:
                return Outcome::Abandoned;
            case Interrupt::None:
                break;
            }
            break;
        case LineOutput::Wait::Trouble:
            lineReportedTrouble = true;
            break;
        case LineOutput::Wait::Ready:
        case LineOutput::Wait::TimedOut:
            break;
        }
    }
    return Outcome::Sent;
}

// The driver has every byte and nothing more is queued; wait until it has sent them, checking at
// intervals sized to what it still holds, so that the transmit-empty event comes when the line
// falls silent. Bytes queued meanwhile end the wait: they go out at once.
TVaCommWriteThread::Outcome TVaCommWriteThread::waitUntilSent(int &errorCode)
{
    for (;;) {
        if (m_queue.count() > 0)
            return Outcome::MoreQueued;
        int unsent = 0;
        if (const int err = m_line->unsent(unsent)) {
            errorCode = err;
            return Outcome::Failed;
        }
        m_driverUnsent.store(std::max(unsent, 0), std::memory_order_release);
        if (unsent <= 0 && m_line->transmitterIdle())
            return Outcome::Sent;
        const auto byteTime = std::chrono::nanoseconds(m_byteTimeNs.load());
        const auto wait = std::clamp(byteTime * std::max(unsent, 1),
            std::chrono::nanoseconds(100us), std::chrono::nanoseconds(1s));
        if (m_line->pause(m_wake, wait) == LineOutput::Wait::Woken) {
            switch (takeInterrupt()) {
            case Interrupt::Stop:
                return Outcome::Stopped;
            case Interrupt::Purge:
                return Outcome::Abandoned;
            case Interrupt::None:
                break;
            }
        }
    }
}

bool TVaCommWriteThread::removeSent(std::int32_t n)
{
    std::lock_guard lock(m_queueLock);
    m_queue.removeFront(n);
    m_handed.store(0, std::memory_order_release);
    return m_queue.count() == 0;
}

// Reports the queue empty and the line silent. False when told to stop meanwhile; true also when
// bytes came in at the last moment, which the next turn sends.
bool TVaCommWriteThread::reportEmpty()
{
    {
        std::lock_guard lock(m_queueLock);
        if (m_queue.count() > 0)
            return true;
        // Reset under the queue lock, so that bytes appended right now keep their signal.
        m_dataReady.reset();
    }
    auto d = std::make_shared<Delivery>();
    d->events = kTxEmptyEvent;
    d->session = m_session;
    return m_hub.handOver(d, m_stop, &m_purgeRequest, [this] { acknowledgePurge(); });
}

// The port no longer takes bytes (its device has gone). Retrying would only spin: report it once
// and from then on answer purges and wait for the stop.
void TVaCommWriteThread::failed(int errorCode)
{
    const auto onPurge = [this] { acknowledgePurge(); };
    if (m_hub.claimDeviceGone(kWriteError, errorCode)) {
        auto d = std::make_shared<Delivery>();
        d->session = m_session;
        d->failure = LineFailure::Write;
        d->errorCode = errorCode;
        if (!m_hub.handOver(d, m_stop, &m_purgeRequest, onPurge))
            return;
    }
    for (;;) {
        std::unique_lock lock(m_hub.sync.lock);
        m_hub.sync.changed.wait(
            lock, [&] { return m_stop.isSet(lock) || m_purgeRequest.isSet(lock); });
        if (m_stop.isSet(lock))
            return;
        lock.unlock();
        acknowledgePurge();
    }
}

// ---- TVaCommEventThread ----

TVaCommEventThread::TVaCommEventThread(
    WorkerHub &hub, std::unique_ptr<LineWatch> line, std::uint64_t session)
    : m_hub(hub)
    , m_line(std::move(line))
    , m_session(session)
    , m_stop(hub.sync, &m_wake)
{
}

TVaCommEventThread::~TVaCommEventThread()
{
    requestStop();
    join();
}

bool TVaCommEventThread::stopped()
{
    std::unique_lock lock(m_hub.sync.lock);
    return m_stop.isSet(lock);
}

void TVaCommEventThread::run()
{
    setCurrentThreadPriority(WorkerPriority::Normal);
    for (;;) {
        const LineWatch::Event event = m_line->next(m_wake, m_hub);
        if (stopped())
            return;
        switch (event.kind) {
        case LineWatch::Event::Woken:
            m_wake.take(); // a ring that was not the stop would otherwise wake it again at once
            break;
        case LineWatch::Event::Received: {
            auto d = std::make_shared<Delivery>();
            d->events = kRxCharEvent;
            d->session = m_session;
            if (!m_hub.handOver(d, m_stop))
                return;
            break;
        }
        case LineWatch::Event::Gone:
            // The device will never report anything else: report it once and wait for the stop.
            if (m_hub.claimDeviceGone(kReadError, event.errorCode)) {
                auto d = std::make_shared<Delivery>();
                d->session = m_session;
                d->failure = LineFailure::Read;
                d->errorCode = event.errorCode;
                if (!m_hub.handOver(d, m_stop))
                    return;
            }
            while (!stopped())
                m_wake.wait(std::chrono::nanoseconds(-1));
            return;
        }
    }
}

} // namespace ormelin::serialdetail
