#include "flash/terminal.h"

#include "serial/commerror.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace ormelin::flash {

namespace {

HANDLE handleOf(FILE *stream)
{
    const int fd = ::_fileno(stream);
    return fd >= 0 ? HANDLE(::_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
}

bool isConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

// The console as the program found it, given back at the end: the code page and the escape
// sequences outlive the program in the window it ran in.
UINT g_outputCodePage = 0;
DWORD g_outputMode = 0;
HANDLE g_console = INVALID_HANDLE_VALUE;

void restoreConsole()
{
    if (g_outputCodePage != 0)
        ::SetConsoleOutputCP(g_outputCodePage);
    if (g_console != INVALID_HANDLE_VALUE)
        ::SetConsoleMode(g_console, g_outputMode);
}

// Set by a Ctrl+C or a closed console while the erase question waits for its answer.
HANDLE g_questionInterrupted = nullptr;

BOOL WINAPI onQuestionInterrupted(DWORD)
{
    ::SetEvent(g_questionInterrupted);
    // Ctrl+C and Ctrl+Break are this wait's alone; a closed console, a logoff or a shutdown go
    // on to the program's own handler as well.
    return TRUE;
}

// The bars' progress redrawn in place needs the console's escape sequences; a console without
// them (before Windows 10) gets the plain lines a log gets.
bool g_escapes = false;

int writeAll(HANDLE handle, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!::WriteFile(
                handle, bytes.data() + done, DWORD(bytes.size() - done), &written, nullptr))
            return int(::GetLastError());
        done += written;
    }
    return 0;
}

// A pipe on Windows tells its writer nothing reliable about its room (a read waiting on the
// other end counts against it), so a pipe's text goes out on a thread of its own, which alone
// waits for the reader. Text that would take the bytes held for it past kHeld is dropped, as
// text that finds a Linux pipe full is.
class PipeWriter
{
public:
    explicit PipeWriter(HANDLE handle)
        : m_handle(handle)
    {
        std::thread([this] { run(); }).detach();
    }

    int write(QByteArrayView bytes, bool wait)
    {
        std::unique_lock lock(m_lock);
        if (m_error != 0)
            return m_error;
        if (!wait && m_held.size() + bytes.size() > kHeld)
            return ERROR_IO_PENDING;
        m_held.append(bytes);
        m_wake.notify_one();
        if (wait)
            m_drained.wait(lock, [this] { return (m_held.isEmpty() && !m_writing) || m_error; });
        return m_error;
    }

    // What is held still goes out at the end, unless the reader takes nothing for a while.
    void drain(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_lock);
        m_drained.wait_for(
            lock, limit, [this] { return (m_held.isEmpty() && !m_writing) || m_error; });
    }

private:
    static constexpr qsizetype kHeld = 64 * 1024;

    void run()
    {
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_held.isEmpty(); });
            const QByteArray bytes = std::exchange(m_held, {});
            m_writing = true;
            lock.unlock();
            const int error = writeAll(m_handle, bytes);
            lock.lock();
            m_writing = false;
            m_error = error;
            m_drained.notify_all();
            if (error != 0)
                return;
        }
    }

    HANDLE m_handle;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    QByteArray m_held; // under m_lock
    bool m_writing = false; // under m_lock
    int m_error = 0; // under m_lock
};

// Standard output's and error's writers, made as they are first written to, and never ended:
// the program's end waits a little for what they hold.
PipeWriter &pipeWriterFor(HANDLE handle)
{
    static std::mutex lock;
    static std::map<HANDLE, PipeWriter *> writers;
    const std::lock_guard guard(lock);
    PipeWriter *&writer = writers[handle];
    if (!writer) {
        writer = new PipeWriter(handle);
        if (writers.size() == 1)
            std::atexit([] {
                const std::lock_guard guard(lock);
                for (const auto &[handle, writer] : writers)
                    writer->drain(std::chrono::seconds(2));
            });
    }
    return *writer;
}

} // namespace

bool prepareStandardStreams()
{
    bool outClosed = false;
    FILE *streams[] = { stdin, stdout, stderr };
    for (FILE *stream : streams) {
        if (handleOf(stream) != INVALID_HANDLE_VALUE && handleOf(stream) != nullptr)
            continue;
        outClosed = outClosed || stream == stdout;
        if (!std::freopen("NUL", stream == stdin ? "rb" : "wb", stream))
            continue;
        ::SetStdHandle(stream == stdin ? STD_INPUT_HANDLE
                : stream == stdout     ? STD_OUTPUT_HANDLE
                                       : STD_ERROR_HANDLE,
            handleOf(stream));
    }
    // The bytes as written: UTF-8 text with a bare line feed, as on Linux, whether a console, a
    // pipe to another program or a log file takes them.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    for (FILE *stream : { stdout, stderr }) {
        const HANDLE console = handleOf(stream);
        if (!isConsole(console))
            continue;
        if (g_outputCodePage == 0) {
            g_outputCodePage = ::GetConsoleOutputCP();
            ::SetConsoleOutputCP(CP_UTF8);
            std::atexit(restoreConsole);
        }
        DWORD mode = 0;
        ::GetConsoleMode(console, &mode);
        if (g_console == INVALID_HANDLE_VALUE) {
            g_console = console;
            g_outputMode = mode;
        }
        g_escapes = ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }
    return outClosed;
}

QString closedOutputReason()
{
    return serialdetail::systemErrorText(ERROR_INVALID_HANDLE);
}

bool isTerminal(FILE *stream)
{
    return g_escapes && isConsole(handleOf(stream));
}

bool inputIsTerminal()
{
    return isConsole(::GetStdHandle(STD_INPUT_HANDLE));
}

int terminalColumns(FILE *stream)
{
    CONSOLE_SCREEN_BUFFER_INFO info {};
    if (::GetConsoleScreenBufferInfo(handleOf(stream), &info)
        && info.srWindow.Right > info.srWindow.Left)
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

// The console's own line editing reads the answer; Ctrl+C ends that read, and the handler added
// for the question says it was Ctrl+C, so that an answer that never came erases nothing.
bool confirmOnTerminal(const QString &question, int)
{
    std::fputs(question.toUtf8().constData(), stderr);
    std::fflush(stderr);
    if (!g_questionInterrupted)
        g_questionInterrupted = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::ResetEvent(g_questionInterrupted);
    ::SetConsoleCtrlHandler(onQuestionInterrupted, TRUE);
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    std::wstring answer;
    bool interrupted = false;
    for (;;) {
        wchar_t buffer[64];
        DWORD read = 0;
        const bool ok = ::ReadConsoleW(input, buffer, DWORD(std::size(buffer)), &read, nullptr);
        // The handler runs on a thread of its own, perhaps a little after the read ended.
        if (::WaitForSingleObject(g_questionInterrupted, ok && read > 0 ? 0 : 200)
            == WAIT_OBJECT_0) {
            interrupted = true;
            break;
        }
        if (!ok || read == 0)
            break;
        answer.append(buffer, read);
        if (answer.find(L'\n') != std::wstring::npos)
            break;
    }
    ::SetConsoleCtrlHandler(onQuestionInterrupted, FALSE);
    if (interrupted) {
        std::fputc('\n', stderr);
        return false;
    }
    const std::wstring line = answer.substr(0, answer.find_first_of(L"\r\n"));
    return line == L"yes";
}

int writeOut(FILE *stream, QByteArrayView bytes, bool wait)
{
    const HANDLE handle = handleOf(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return ERROR_INVALID_HANDLE;
    if (::GetFileType(handle) == FILE_TYPE_PIPE)
        return pipeWriterFor(handle).write(bytes, wait);
    // A console, a file or the null device take everything at once.
    return writeAll(handle, bytes);
}

QString outputFailure(int error)
{
    return serialdetail::systemErrorText(error);
}

} // namespace ormelin::flash
