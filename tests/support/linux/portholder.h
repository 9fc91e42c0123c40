#pragma once
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// Another program holding a device: serial_port_holder, started without a fork of this
// multi-threaded process (posix_spawn), holds the device until its standard input closes.
class PortHolder
{
public:
    explicit PortHolder(const QString &devicePath)
    {
        int toChild[2], fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        const QByteArray path = devicePath.toLocal8Bit();
        char *argv[]
            = { const_cast<char *>(ORMELIN_PORT_HOLDER), const_cast<char *>(path.data()), nullptr };
        if (::posix_spawn(&m_pid, ORMELIN_PORT_HOLDER, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_stdin = toChild[1];
        m_stdout = fromChild[0];
    }
    ~PortHolder() { release(); }

    // True once the holder says it has the device.
    bool holding()
    {
        char said[5] = {};
        size_t got = 0;
        while (got < sizeof said) {
            pollfd p { m_stdout, POLLIN, 0 };
            if (::poll(&p, 1, 10000) <= 0)
                return false;
            const ssize_t r = ::read(m_stdout, said + got, sizeof said - got);
            if (r <= 0)
                return false;
            got += size_t(r);
        }
        return QByteArray(said, 5) == "held\n";
    }

    // Lets the device go; the exit code of the holder.
    int release()
    {
        if (m_stdin >= 0)
            ::close(m_stdin);
        if (m_stdout >= 0)
            ::close(m_stdout);
        m_stdin = m_stdout = -1;
        int status = -1;
        if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid)
            status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};
