#pragma once
// Being told to end by the system is handled in the event loop, never where the system says so.
// On Linux (terminationsignals_posix) that is SIGTERM, Ctrl+C's SIGINT and SIGHUP: the signal
// handler only writes a byte to a socket pair whose other end the loop watches. On Windows
// (terminationsignals_win) it is Ctrl+C, Ctrl+Break and the console closed, the user logging off
// and Windows shutting down: the console's control handler and the session's end messages hand
// it to the loop and wait, as long as Windows allows, until it has run.
#include <QObject>

#include <functional>

namespace ormelin {

// From now on those signals run `handler` in the event loop, under the failure guard, for as
// long as `owner` lives. Returns the end of the socket pair that becomes readable on a signal,
// for a wait outside the event loop to watch as well; -1 when it could not be set up, and then
// the signals keep their default action. On Windows there is no such descriptor: -1.
int handleTerminationSignals(QObject *owner, std::function<void()> handler);

} // namespace ormelin
