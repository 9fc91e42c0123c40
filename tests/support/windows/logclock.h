#pragma once
// The clock of the simulator's log (Linux's CLOCK_MONOTONIC, tools/simclock.h), read in a test
// under Wine: Wine's monotonic clock is another of Linux's clocks, which drifts from that one, so
// the difference is asked of the Linux side once, halfway through the question.
#include "eventwait.h"
#include "linuxpeer.h"

inline double simLogSeconds()
{
    static const double offset = [] {
        const double before = monotonicSeconds();
        const QJsonObject r
            = LinuxPeer::instance().call({ { QStringLiteral("cmd"), QStringLiteral("clock") } });
        const double after = monotonicSeconds();
        return r.value(QStringLiteral("seconds")).toDouble() - (before + after) / 2;
    }();
    return monotonicSeconds() + offset;
}
