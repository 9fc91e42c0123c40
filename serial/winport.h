#pragma once
// The open device on Windows: a COM port's handle, opened overlapped and exclusive, and the
// communications calls the component makes on it (SetCommState, SetupComm, SetCommTimeouts,
// EscapeCommFunction, PurgeComm, ReadFile, ClearCommError); the writer's line (WriteFile and
// GetOverlappedResult) and the event worker's wait (SetCommMask, WaitCommEvent).
#include "serial/portdevice.h"

#include <QString>

#include <windows.h>

#include <memory>
#include <utility>

namespace ormelin::serialdetail {

// A handle with one owner, closed when dropped.
class UniqueHandle
{
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle)
        : m_handle(handle)
    {
    }
    UniqueHandle(UniqueHandle &&other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    UniqueHandle &operator=(UniqueHandle &&other) noexcept;
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;
    ~UniqueHandle();

    HANDLE get() const { return m_handle; }
    bool valid() const { return m_handle && m_handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle = nullptr;
};

// A manual-reset event object, unsignalled when made, for one overlapped operation at a time.
UniqueHandle makeOperationEvent(); // throws std::system_error

class WinPort final : public PortDevice
{
public:
    // Throws EVaCommError ("not found" or "can't open", shownName in the text).
    static std::unique_ptr<WinPort> open(const QString &path, const QString &shownName);

    HANDLE handle() const { return m_handle.get(); }

    int writeSettings(const LineSettings &settings) override;
    int setQueueSizes(int readSize, int writeSize) override;
    int setNonWaitingReads() override;
    int setControlLine(ControlLine line, bool on) override;
    int purge() override;
    int read(void *dest, int count, int &got) override;
    int bytesWaiting(int &count) override;
    // A driver keeps its settings between opens; there is nothing here to put back.
    void keepSettings() override { }
    // The latency of a USB adapter is the driver's own setting on Windows.
    bool lowLatency() const override { return false; }
    std::unique_ptr<LineOutput> output() override;
    std::unique_ptr<LineWatch> watch(int &error) override;

private:
    WinPort(UniqueHandle handle, UniqueHandle readDone)
        : m_handle(std::move(handle))
        , m_readDone(std::move(readDone))
    {
    }
    UniqueHandle m_handle;
    UniqueHandle m_readDone;
};

} // namespace ormelin::serialdetail
