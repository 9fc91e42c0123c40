#pragma once
// The process's standard streams and its terminal, as each system has them: terminal_posix.cpp
// (file descriptors, ioctl and poll) and terminal_win.cpp (the console API). Everything above
// this sees a FILE * and whether it is a terminal, and never a descriptor or a handle.
#include <QByteArrayView>
#include <QString>

#include <cstdio>

namespace ormelin::flash {

// Called first in main, before anything opens a file. A standard stream the program was started
// without is opened on the null device, so that nothing meant for the terminal lands in a port
// or a file opened later; output is made to carry the UTF-8 bytes the program writes as they are.
// True when standard output was one of those closed.
bool prepareStandardStreams();

// Why a report cannot go to a standard output the program was started without.
QString closedOutputReason();

bool isTerminal(FILE *stream);
bool inputIsTerminal();
// The width of the terminal `stream` shows on; 80 when it cannot be told.
int terminalColumns(FILE *stream);

// The question on standard error, and a line read from the terminal: true when it is "yes".
// A termination signal while waiting ends the wait at once with false. `interruptions` is what
// handleTerminationSignals returned.
bool confirmOnTerminal(const QString &question, int interruptions);

// Writes the bytes to the stream's file; 0 when all went out, else an error code for
// outputFailure(). Standard output and error may be a pipe whose reader has gone or stopped
// reading, or a full device: unless `wait`, text that cannot go out at once is dropped, so that
// the write to flash is never held up by its own output.
int writeOut(FILE *stream, QByteArrayView bytes, bool wait);
// The system's text for an error writeOut() returned.
QString outputFailure(int error);

} // namespace ormelin::flash
