#pragma once
// The argument vector posix_spawn wants: the program, its arguments, and a null, each string
// kept alive for as long as the vector lives.
#include <QByteArray>
#include <QStringList>

#include <vector>

class SpawnArgv
{
public:
    SpawnArgv(const QByteArray &program, const QStringList &args)
    {
        m_storage.push_back(program);
        for (const QString &a : args)
            m_storage.push_back(a.toLocal8Bit());
        for (QByteArray &s : m_storage)
            m_argv.push_back(s.data());
        m_argv.push_back(nullptr);
    }
    SpawnArgv(const SpawnArgv &) = delete;
    SpawnArgv &operator=(const SpawnArgv &) = delete;

    const char *program() const { return m_argv.front(); }
    char *const *data() const { return m_argv.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_argv;
};
