#pragma once
// The component's two workers and what they share with the main thread, the same on every
// platform: the platform's part is the line they work on (LineOutput, LineWatch, made by the
// open port in posixport or winport) and the signals they wake on (threadsignals). Everything
// here uses the standard library's threads and locks, never Qt's: the workers never call into
// Qt, and every hand-off between them and the main thread goes through one lock that a race
// detector sees.
#include "serial/threadsignals.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ormelin::serialdetail {

// The one lock and condition behind every signal of a component: a worker waits for the first of
// several signals, and the main thread for an answer, without any question of lock order.
struct SignalHub
{
    std::mutex lock;
    std::condition_variable changed;
};

// A manual-reset signal, unsignalled when created; reset only by the side that consumes it.
// One that a worker must notice while it waits on its line also rings that worker's wake signal.
class TVaWaitEvent
{
public:
    explicit TVaWaitEvent(SignalHub &hub, WakeSignal *wake = nullptr)
        : m_hub(hub)
        , m_wake(wake)
    {
    }
    void set();
    void reset();
    // True when signalled within the timeout.
    bool wait(std::chrono::milliseconds timeout);
    // For a waiter that already holds the hub's lock.
    bool isSet(const std::unique_lock<std::mutex> &) const { return m_on; }

private:
    SignalHub &m_hub;
    WakeSignal *m_wake;
    bool m_on = false;
};

// Line event bits a delivery carries, with the values of the Windows event mask they stand for
// (EV_RXCHAR, EV_TXEMPTY).
enum CommEventBits : std::uint32_t { kRxCharEvent = 0x0001, kTxEmptyEvent = 0x0004 };

enum class LineFailure { None, Read, Write };

// One event set on its way to the main thread.
struct Delivery
{
    std::uint32_t events = 0;
    std::uint64_t session = 0; // the open it was raised in
    LineFailure failure = LineFailure::None;
    int errorCode = 0;
    bool ran = false; // under the hub's lock
};

// What the workers share with the main-thread side of the component; it outlives every worker,
// so a delivery still queued after Close is safe to run.
class WorkerHub
{
public:
    WorkerHub();

    SignalHub sync;

    // Rung once per delivery handed over, for the main thread's event loop to watch.
    Doorbell &doorbell() { return m_doorbell; }

    // Worker side: queue d for the main thread and wait until it has run (true) or stop is
    // signalled (false). A purge requested meanwhile is answered through onPurge, so that a
    // purge never has to wait for a delivery that waits for the purging thread.
    bool handOver(const std::shared_ptr<Delivery> &d, const TVaWaitEvent &stop,
        const TVaWaitEvent *purgeRequest = nullptr, const std::function<void()> &onPurge = {});

    // Main side: the next delivery, one per ring of the doorbell; then markRun when it is done.
    std::shared_ptr<Delivery> takeNext();
    void markRun(const std::shared_ptr<Delivery> &d);
    int pending();

    // A new open: a new session number, and its device is not known to be gone.
    std::uint64_t beginSession();
    std::uint64_t session() const { return m_session.load(); }
    // The first caller in a session to learn that the device has gone gets true and reports it
    // with `message` and `errorCode`, which stay as the failure of every later send; everyone
    // after stays quiet.
    bool claimDeviceGone(const char *message, int errorCode);
    bool deviceGone() const { return m_deviceGone.load(); }
    // The failure the device's going was reported with; only once deviceGone().
    const char *goneMessage();
    int goneErrorCode();

    // Bytes received that the main thread has been told of and not yet read: a receive event
    // comes only for bytes beyond them. Set by the main thread when it tells the receive
    // handler, lowered by every read, cleared by a purge and at every open.
    void told(std::int32_t count) { m_told.store(count); }
    void read(std::int32_t count);
    std::int32_t toldUnread() const { return m_told.load(); }

private:
    Doorbell m_doorbell;
    std::deque<std::shared_ptr<Delivery>> m_queue; // under sync.lock
    std::atomic<std::uint64_t> m_session { 0 };
    std::atomic<bool> m_deviceGone { false };
    const char *m_goneMessage = nullptr; // under sync.lock
    int m_goneErrorCode = 0; // under sync.lock
    std::atomic<std::int32_t> m_told { 0 };
};

// The write queue's storage: allocated once at open at its full capacity; bytes go in behind
// and come out at the front. The count may be read without the lock; it changes only under it.
class TVaCommBuffer
{
public:
    explicit TVaCommBuffer(std::int32_t capacity); // throws std::bad_alloc
    std::int32_t capacity() const { return m_capacity; }
    std::int32_t count() const { return m_count.load(std::memory_order_acquire); }
    const char *data() const { return m_storage.get(); }
    // The queue lock is held for these three.
    void append(const void *bytes, std::int32_t n);
    void removeFront(std::int32_t n);
    void clear() { m_count.store(0, std::memory_order_release); }

private:
    std::unique_ptr<char[]> m_storage;
    std::int32_t m_capacity;
    std::atomic<std::int32_t> m_count { 0 };
};

// A joinable worker thread with a stop request; the owner asks it to stop and joins it.
class CommWorker
{
public:
    CommWorker(const CommWorker &) = delete;
    CommWorker &operator=(const CommWorker &) = delete;
    virtual ~CommWorker() = default;
    void start();
    virtual void requestStop() = 0;
    void join();

protected:
    CommWorker() = default;
    virtual void run() = 0;
    std::thread m_thread;
};

// Where the writer puts its bytes: the open port's line (posixport, winport), or a line of a
// test's own that takes its time as a real line does.
class LineOutput
{
public:
    virtual ~LineOutput() = default;
    // Hands up to n bytes to the driver: how many it took, 0 when it takes none until
    // waitForRoom says it may, or -1 with the error code in `error`. The bytes it took are not
    // read from `bytes` again.
    virtual long write(const char *bytes, std::size_t n, int &error) = 0;
    enum class Wait { Ready, Woken, TimedOut, Trouble };
    // Waits until the line may take more or `wake` rings (Woken); Trouble when the line reports
    // that it cannot take anything any more.
    virtual Wait waitForRoom(WakeSignal &wake) = 0;
    // Waits up to `timeout` for `wake`; a line that learns of its own progress (a write of its
    // own finishing) ends the wait then as well (Ready).
    virtual Wait pause(WakeSignal &wake, std::chrono::nanoseconds timeout) = 0;
    // Bytes taken and not yet sent; 0 or the error code.
    virtual int unsent(int &count) = 0;
    // Whether the last bit has left the transmitter, where that can be told.
    virtual bool transmitterIdle() = 0;
    // The time one byte takes on the line, as the settings make it.
    virtual void setByteTime(std::chrono::nanoseconds) { }
    // A purge: the line drops a write of its own that is still under way, where it has one.
    virtual void abandon() { }
};

// What the event worker waits for on the open port's line.
class LineWatch
{
public:
    virtual ~LineWatch() = default;
    struct Event
    {
        enum Kind { Woken, Received, Gone };
        Kind kind = Woken;
        int errorCode = 0; // for Gone: the code a read of the line answers
    };
    // Waits until bytes have arrived beyond those the main thread was told of (hub.toldUnread()),
    // until the device has gone, or until `wake` rings.
    virtual Event next(WakeSignal &wake, const WorkerHub &hub) = 0;
};

// The writer: hands everything queued to the port and reports, through a transmit-empty
// delivery, the moment the queue has gone out completely: every byte accepted by the driver and
// the driver's own output queue drained, so "empty" means "on the wire". Bytes queued while it
// writes go to the driver right behind the bytes before them; it waits for the line to fall
// silent only once nothing is queued, so a frame queued byte by byte and its payload leave as
// one stream.
class TVaCommWriteThread final : public CommWorker
{
public:
    TVaCommWriteThread(WorkerHub &hub, std::unique_ptr<LineOutput> line, std::uint64_t session,
        std::int32_t capacity);
    ~TVaCommWriteThread() override;

    void requestStop() override { m_stop.set(); }

    // Main thread.
    std::int32_t queued() const { return m_queue.count(); }
    // Bytes not yet on the line as far as the writer can tell: those of the queue the driver has
    // not taken, and those the driver said it still held when last asked. It falls while a long
    // write goes out, and stands still when the line stops taking bytes.
    std::int32_t unsent() const;
    // Bytes appended since the writer started, and of those the bytes that have left the
    // program: handed to the driver, or dropped by a purge. A write call under way is waited
    // for, so that an answer its bytes made possible never finds them still counted here.
    std::int64_t appendedTotal() const;
    std::int64_t leftTotal() const;
    std::int32_t capacity() const { return m_queue.capacity(); }
    // The caller has made sure the bytes fit.
    void append(const void *bytes, std::int32_t count);
    // Asks the writer to drop what it is writing and everything queued; true when it did so
    // within the timeout.
    bool purge(std::chrono::milliseconds timeout);
    // Time one byte takes on the line: paces the checks for the driver's queue to drain.
    void setByteTime(std::chrono::nanoseconds t)
    {
        m_byteTimeNs.store(t.count());
        m_line->setByteTime(t);
    }

private:
    enum class Outcome { Sent, MoreQueued, Abandoned, Stopped, Failed };
    enum class Interrupt { None, Stop, Purge };

    void run() override;
    Outcome sendQueued(std::int32_t n, int &errorCode);
    Outcome waitUntilSent(int &errorCode);
    // Removes the n bytes handed to the line; true when nothing is left queued.
    bool removeSent(std::int32_t n);
    bool reportEmpty();
    Interrupt takeInterrupt();
    void acknowledgePurge();
    void failed(int errorCode);

    WorkerHub &m_hub;
    const std::unique_ptr<LineOutput> m_line;
    const std::uint64_t m_session;
    WakeSignal m_wake;
    mutable std::mutex m_queueLock;
    TVaCommBuffer m_queue;
    // Held across each call that hands bytes to the driver and the count of them, so that the
    // main thread never sees bytes the driver has already taken as still unsent.
    mutable std::mutex m_lineLock;
    // Bytes at the queue's front that the driver has taken during the write under way; they
    // leave the queue when that write ends.
    std::atomic<std::int32_t> m_handed { 0 };
    std::int64_t m_appended = 0; // under m_queueLock
    // What the driver said it still held for sending when the writer last asked.
    std::atomic<std::int32_t> m_driverUnsent { 0 };
    TVaWaitEvent m_dataReady;
    TVaWaitEvent m_stop;
    TVaWaitEvent m_purgeRequest;
    TVaWaitEvent m_purgeAcknowledged;
    std::atomic<std::int64_t> m_byteTimeNs { 44000 };
};

// The event worker: waits for bytes to arrive and hands each arrival to the main thread, which
// counts what is waiting when it gets there. Bytes the main thread leaves unread do not wake it
// again; only new ones do. A device that goes is reported once, as a read of it would fail.
class TVaCommEventThread final : public CommWorker
{
public:
    TVaCommEventThread(WorkerHub &hub, std::unique_ptr<LineWatch> line, std::uint64_t session);
    ~TVaCommEventThread() override;

    void requestStop() override { m_stop.set(); }

private:
    void run() override;
    bool stopped();

    WorkerHub &m_hub;
    const std::unique_ptr<LineWatch> m_line;
    const std::uint64_t m_session;
    WakeSignal m_wake;
    TVaWaitEvent m_stop;
};

} // namespace ormelin::serialdetail
