#pragma once
// Line settings as the component hands them to its platform: every value of the settings groups,
// whether or not the platform's driver has a place for it (termios has none for the XON/XOFF
// limits or the error character; a Windows DCB has one for each).
#include <cstdint>

namespace ormelin::serialdetail {

enum class LineParity { None, Odd, Even, Mark, Space };
enum class LineStopBits { One, OneAndHalf, Two };
enum class DtrControl { Disabled, Enabled, Handshake };
enum class RtsControl { Disabled, Enabled, Handshake, Toggle };

struct LineSettings
{
    int baud = 0; // bit/s, any rate the driver can make
    int dataBits = 8; // 4..8
    LineParity parity = LineParity::None;
    LineStopBits stopBits = LineStopBits::One;
    bool parityCheck = false; // drop received bytes with parity errors
    bool errorChar = false; // replace bytes with parity errors by errorCharacter
    bool nullStrip = false; // drop received null bytes
    bool outCtsFlow = false; // send only while CTS is up
    bool outDsrFlow = false; // send only while DSR is up
    bool dsrSensitivity = false; // take bytes only while DSR is up
    bool txContinueOnXoff = false;
    bool xonXoffOut = false; // stop sending on XOFF
    bool xonXoffIn = false; // send XOFF/XON as the input queue fills and empties
    DtrControl dtr = DtrControl::Disabled;
    RtsControl rts = RtsControl::Disabled;
    int xonLimit = 1024;
    int xoffLimit = 1024;
    std::uint8_t xonChar = 17;
    std::uint8_t xoffChar = 19;
    std::uint8_t errorCharacter = 0;
    std::uint8_t eventChar = 0;
    std::uint8_t eofChar = 0;

    bool twoStopBits() const { return stopBits != LineStopBits::One; }
    bool rtsCtsFlow() const { return outCtsFlow || rts == RtsControl::Handshake; }
};

} // namespace ormelin::serialdetail
