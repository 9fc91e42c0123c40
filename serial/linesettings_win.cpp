/*
 * Turns the portable line settings into the Windows device-control record and hands it to the
 * driver. Four mappers turn the enums into DCB constants, dcbFor fills every field from one
 * LineSettings, and writeLineSettings checks the rate before it calls SetCommState.
 */
#include "serial/linesettings_win.h"

#include <cstring>

namespace ormelin::serialdetail {
namespace {

// In each mapper the first case breaks to the shared return, so a value outside the enum gets the
// same constant as that first one, here NOPARITY, and the record still holds a value the driver
// knows.
BYTE parityOf(LineParity parity)
{
    switch (parity) {
    case LineParity::None:
        break;
    case LineParity::Odd:
        return ODDPARITY;
    case LineParity::Even:
        return EVENPARITY;
    case LineParity::Mark:
        return MARKPARITY;
    case LineParity::Space:
        return SPACEPARITY;
    }
    return NOPARITY;
}

BYTE stopBitsOf(LineStopBits stopBits)
{
    switch (stopBits) {
    case LineStopBits::One:
        break;
    case LineStopBits::OneAndHalf:
        return ONE5STOPBITS;
    case LineStopBits::Two:
        return TWOSTOPBITS;
    }
    return ONESTOPBIT;
}

DWORD dtrControlOf(DtrControl dtr)
{
    switch (dtr) {
    case DtrControl::Disabled:
        break;
    case DtrControl::Enabled:
        return DTR_CONTROL_ENABLE;
    case DtrControl::Handshake:
        return DTR_CONTROL_HANDSHAKE;
    }
    return DTR_CONTROL_DISABLE;
}

DWORD rtsControlOf(RtsControl rts)
{
    switch (rts) {
    case RtsControl::Disabled:
        break;
    case RtsControl::Enabled:
        return RTS_CONTROL_ENABLE;
    case RtsControl::Handshake:
        return RTS_CONTROL_HANDSHAKE;
    case RtsControl::Toggle:
        return RTS_CONTROL_TOGGLE;
    }
    return RTS_CONTROL_DISABLE;
}

} // namespace

DCB dcbFor(const LineSettings &s)
{
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    // A rate of 0 or below would come out here as 0 or as a huge DWORD (-1 gives 4294967295),
    // which is why writeLineSettings refuses such rates before building the record.
    dcb.BaudRate = DWORD(s.baud);
    dcb.ByteSize = BYTE(s.dataBits);
    dcb.Parity = parityOf(s.parity);
    dcb.StopBits = stopBitsOf(s.stopBits);
    dcb.fBinary = 1;
    dcb.fParity = s.parityCheck;
    dcb.fOutxCtsFlow = s.outCtsFlow;
    dcb.fOutxDsrFlow = s.outDsrFlow;
    dcb.fDtrControl = dtrControlOf(s.dtr);
    dcb.fDsrSensitivity = s.dsrSensitivity;
    dcb.fTXContinueOnXoff = s.txContinueOnXoff;
    dcb.fOutX = s.xonXoffOut;
    dcb.fInX = s.xonXoffIn;
    dcb.fErrorChar = s.errorChar;
    dcb.fNull = s.nullStrip;
    dcb.fRtsControl = rtsControlOf(s.rts);
    dcb.XonLim = WORD(s.xonLimit);
    dcb.XoffLim = WORD(s.xoffLimit);
    dcb.XonChar = char(s.xonChar);
    dcb.XoffChar = char(s.xoffChar);
    dcb.ErrorChar = char(s.errorCharacter);
    dcb.EvtChar = char(s.eventChar);
    dcb.EofChar = char(s.eofChar);
    return dcb;
}

int writeLineSettings(HANDLE port, const LineSettings &settings)
{
    if (settings.baud <= 0)
        return ERROR_INVALID_PARAMETER;
    DCB dcb = dcbFor(settings);
    // On failure the code comes from GetLastError right after the call, before any other call
    // could replace it.
    return ::SetCommState(port, &dcb) ? 0 : int(::GetLastError());
}

} // namespace ormelin::serialdetail
