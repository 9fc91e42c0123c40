#pragma once
// The clock of the simulator's log (CLOCK_MONOTONIC, tools/simclock.h), read in the test: here
// the test's own monotonic clock is that clock.
#include "eventwait.h"

inline double simLogSeconds()
{
    return monotonicSeconds();
}
