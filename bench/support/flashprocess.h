#pragma once
// ormelin-flash run as its own process by a benchmark: spawned (the benchmarks hold threads, and
// spawning never copies them), its standard output dropped, and waited for with what it cost.
// Needs ORMELIN_FLASH, the program's path, and tests/support on the include path.
#include "eventwait.h"
#include "spawnargv.h"

#include <QByteArray>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace benchflash {

struct Finished
{
    int exitCode = -1; // -1 when it did not start or did not exit by itself
    double wallSeconds = 0;
    double cpuSeconds = 0; // user and system time
};

// `program` with `args`: ormelin-flash itself, or Wine running ormelin-flash.exe.
inline Finished runProgram(const QByteArray &program, const QStringList &args)
{
    const SpawnArgv argv(program, args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    Finished f;
    const double start = monotonicSeconds();
    const int spawned
        = ::posix_spawn(&pid, argv.program(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return f;
    int status = 0;
    rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
    f.wallSeconds = monotonicSeconds() - start;
    f.cpuSeconds = double(usage.ru_utime.tv_sec) + usage.ru_utime.tv_usec / 1e6
        + double(usage.ru_stime.tv_sec) + usage.ru_stime.tv_usec / 1e6;
    f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

inline Finished runFlash(const QStringList &args)
{
    return runProgram(QByteArray(ORMELIN_FLASH), args);
}

} // namespace benchflash
