#pragma once
// The open device on Linux: its descriptor, the termios and ioctl calls the component makes on
// it, and the writer's and event worker's view of it (a non-blocking descriptor, epoll).
#include "serial/linesettings_linux.h"
#include "serial/portdevice.h"

#include <QString>

#include <memory>

namespace ormelin::serialdetail {

// A descriptor with one owner.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    UniqueFd(UniqueFd &&other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// An open serial device held by this process alone: an exclusive lock on the device node, which
// holds against every other opener, root included, and the terminal's own exclusive mode on top.
// Dropping it gives both up and closes the descriptor; it does not flush, so a caller that does
// not want a close to wait for queued output purges first. Until keepSettings() is called,
// dropping it also puts back the terminal settings it found: an open that fails half way leaves
// the device as it was.
class PosixPort final : public PortDevice
{
public:
    // Throws EVaCommError ("not found" or "can't open", shownName in the text).
    static std::unique_ptr<PosixPort> open(const QString &path, const QString &shownName);
    ~PosixPort() override;

    int fd() const { return m_fd.get(); }

    int writeSettings(const LineSettings &settings) override;
    // The kernel sizes its own queues.
    int setQueueSizes(int, int) override { return 0; }
    // Part of the settings: VMIN 1, VTIME 0 on a non-blocking descriptor.
    int setNonWaitingReads() override { return 0; }
    int setControlLine(ControlLine line, bool on) override;
    int purge() override;
    int read(void *dest, int count, int &got) override;
    int bytesWaiting(int &count) override;
    void keepSettings() override { m_keepSettings = true; }
    // Asked for at open: a USB adapter's driver otherwise holds received bytes for a timer of
    // its own (16 ms on an FTDI chip), and every reply waits that long. A driver without the
    // setting (a pseudo-terminal) says no, which is no failure.
    bool lowLatency() const override { return m_lowLatency; }
    std::unique_ptr<LineOutput> output() override;
    std::unique_ptr<LineWatch> watch(int &error) override;

private:
    PosixPort(UniqueFd fd, SavedLineSettings found)
        : m_fd(std::move(fd))
        , m_found(std::move(found))
    {
    }
    UniqueFd m_fd;
    SavedLineSettings m_found;
    bool m_keepSettings = false;
    bool m_lowLatency = false;
    bool m_lowLatencySetHere = false; // put back when the open goes no further
};

} // namespace ormelin::serialdetail
