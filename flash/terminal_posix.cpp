#include "flash/terminal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ormelin::flash {

bool prepareStandardStreams()
{
    // A standard stream the program was started without (a shell's >&-) would be taken by the
    // next descriptor the program opens, a port or an event queue of Qt's, and text meant for
    // the terminal would go there.
    bool outClosed = false;
    for (int fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO }) {
        if (::fcntl(fd, F_GETFD) >= 0)
            continue;
        outClosed = outClosed || fd == STDOUT_FILENO;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    // A reader that went away (`| head -1`) must not end a write half way through an object: the
    // text is lost, the write goes on and the report still says how it ended.
    std::signal(SIGPIPE, SIG_IGN);
    return outClosed;
}

QString closedOutputReason()
{
    return qt_error_string(EBADF);
}

bool isTerminal(FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

bool inputIsTerminal()
{
    return ::isatty(STDIN_FILENO) == 1;
}

int terminalColumns(FILE *stream)
{
    winsize size {};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// The answer is read byte by byte beside the signal pipe, so that Ctrl+C or SIGTERM at the
// question ends the wait at once: an answer that never came erases nothing.
bool confirmOnTerminal(const QString &question, int interruptions)
{
    std::fputs(question.toUtf8().constData(), stderr);
    std::fflush(stderr);
    std::string answer;
    for (;;) {
        pollfd fds[2] = { { STDIN_FILENO, POLLIN, 0 }, { interruptions, POLLIN, 0 } };
        const int ready = ::poll(fds, interruptions >= 0 ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (interruptions >= 0 && (fds[1].revents & POLLIN) != 0) {
            std::fputc('\n', stderr);
            return false;
        }
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        answer += c;
    }
    return answer == "yes";
}

int writeOut(FILE *stream, QByteArrayView bytes, bool wait)
{
    const int fd = ::fileno(stream);
    qsizetype done = 0;
    while (done < bytes.size()) {
        if (!wait) {
            pollfd ready { fd, POLLOUT, 0 };
            const int n = ::poll(&ready, 1, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if ((ready.revents & POLLOUT) == 0)
                return EAGAIN;
        }
        // A pipe with room takes PIPE_BUF bytes without waiting.
        const qsizetype chunk
            = wait ? bytes.size() - done : std::min<qsizetype>(bytes.size() - done, PIPE_BUF);
        const ssize_t written = ::write(fd, bytes.data() + done, size_t(chunk));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno == EAGAIN && wait) {
            // A descriptor someone else made non-blocking.
            pollfd ready { fd, POLLOUT, 0 };
            ::poll(&ready, 1, -1);
            continue;
        }
        if (written < 0)
            return errno;
        done += written;
    }
    return 0;
}

QString outputFailure(int error)
{
    return qt_error_string(error);
}

} // namespace ormelin::flash
