#pragma once
#include <QObject>
#include <QTimer>
#include <chrono>

namespace ormelin {

// The link's timers act once per start, and starting one that is already running must not push
// its expiry back: a stream of transmit-empty events during a long payload would otherwise keep
// deferring the response timeout. QTimer::start() restarts, so every start goes through here.
// The timers are precise: a coarse one may expire up to 5% early, which would cut the
// controller's 300 ms short.
class NonRestartingTimer : public QObject
{
    Q_OBJECT
public:
    explicit NonRestartingTimer(std::chrono::milliseconds interval, QObject *parent = nullptr)
        : QObject(parent)
        , m_interval(interval)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &NonRestartingTimer::expired);
    }

    void start() { startAfter(std::chrono::milliseconds(0)); }
    // The interval counted from `delay` from now; nothing when running.
    void startAfter(std::chrono::milliseconds delay)
    {
        if (!m_timer.isActive())
            m_timer.start(m_interval + std::max(delay, std::chrono::milliseconds(0)));
    }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    std::chrono::milliseconds interval() const { return m_interval; }

signals:
    void expired();

private:
    QTimer m_timer;
    std::chrono::milliseconds m_interval;
};

} // namespace ormelin
