#pragma once
// Line settings as a Windows driver takes them: a device-control record (DCB).
#include "serial/linesettings.h"

#include <windows.h>

namespace ormelin::serialdetail {

// The record built from zero, never from what the driver had: every member from the settings,
// fBinary always set, fAbortOnError and the other flag bits clear.
DCB dcbFor(const LineSettings &settings);

// SetCommState with that record; 0 or the error code. A rate of 0 or below is refused as an
// invalid parameter before the driver sees it: no driver makes it, and some hang the line up.
int writeLineSettings(HANDLE port, const LineSettings &settings);

} // namespace ormelin::serialdetail
