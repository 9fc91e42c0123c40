#pragma once
// The signals the component's threads wake each other with, made of what the platform waits on:
// a worker waits for its line and for its wake signal in one call, and the main thread's event
// loop watches the doorbell. An eventfd each on Linux, an event object each on Windows; the
// flags these signals stand for live under the workers' lock (commthreads.h), never in here.
#include <chrono>
#include <cstdint>
#include <functional>

class QObject;

namespace ormelin::serialdetail {

// Rung by one thread, waited on by another beside its line. A ring that nobody takes stays
// until it is taken, so a ring given before the wait begins is not lost.
class WakeSignal
{
public:
    WakeSignal(); // throws std::system_error
    WakeSignal(const WakeSignal &) = delete;
    WakeSignal &operator=(const WakeSignal &) = delete;
    ~WakeSignal();

    void ring();
    // Takes the ring; false when there was none.
    bool take();
    // Waits up to `timeout` (a negative one: without limit) for a ring and takes it; true when
    // it came.
    bool wait(std::chrono::nanoseconds timeout);
    // What the platform waits on: the eventfd, or the event object's handle.
    std::intptr_t native() const { return m_native; }

private:
    std::intptr_t m_native;
};

// Rung once for every delivery a worker hands to the main thread. ring, take and settle are
// called under the workers' lock; settle tells it, after a delivery was taken, whether any is
// left, so that a doorbell that cannot count stays rung exactly while some are.
class Doorbell
{
public:
    Doorbell(); // throws std::system_error
    Doorbell(const Doorbell &) = delete;
    Doorbell &operator=(const Doorbell &) = delete;
    ~Doorbell();

    void ring();
    // True when a delivery may be waiting.
    bool take();
    void settle(bool nothingLeft);
    // Runs onRing on owner's thread, from its event loop, whenever the doorbell rings; the
    // watcher returned belongs to owner.
    QObject *watch(QObject *owner, std::function<void()> onRing);

private:
    std::intptr_t m_native;
};

enum class WorkerPriority { Normal, Highest };

// The calling thread's priority: the platform's normal one, or its highest normal one. A system
// that refuses the raise (Linux, to an ordinary user) leaves the thread at normal priority.
void setCurrentThreadPriority(WorkerPriority priority);

} // namespace ormelin::serialdetail
