#pragma once
// The Linux side of a Windows test under Wine (tests/wine/winerun.py): it makes pseudo-terminals
// mapped to COM ports of the test's Wine prefix and plays their far end, and runs tarviks-sim on
// one. Asked over a COM port of its own, named in ORMELIN_LINUX_PEER, one JSON object per line
// each way. A request that fails, or a peer that cannot be reached, answers {"ok": false} with
// the reason in "error", which the tests show when they fail.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <windows.h>

class LinuxPeer
{
public:
    static LinuxPeer &instance()
    {
        static LinuxPeer peer;
        return peer;
    }

    QJsonObject call(const QJsonObject &request)
    {
        if (m_port == INVALID_HANDLE_VALUE)
            return failed(m_error);
        const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
        DWORD written = 0;
        if (!::WriteFile(m_port, line.constData(), DWORD(line.size()), &written, nullptr)
            || written != DWORD(line.size()))
            return failed(
                QStringLiteral("cannot write to the Linux side (%1)").arg(::GetLastError()));
        while (!m_pending.contains('\n')) {
            // One byte, waited for; then whatever else has come, which is there at once.
            DWORD waiting = 1;
            DWORD errors = 0;
            COMSTAT stat;
            if (::ClearCommError(m_port, &errors, &stat) && stat.cbInQue > 0)
                waiting = stat.cbInQue;
            QByteArray buffer(qsizetype(waiting), Qt::Uninitialized);
            DWORD got = 0;
            if (!::ReadFile(m_port, buffer.data(), waiting, &got, nullptr))
                return failed(
                    QStringLiteral("cannot read from the Linux side (%1)").arg(::GetLastError()));
            if (got == 0)
                return failed(QStringLiteral("no answer from the Linux side"));
            m_pending.append(buffer.constData(), qsizetype(got));
        }
        const qsizetype end = m_pending.indexOf('\n');
        const QByteArray answer = m_pending.left(end);
        m_pending.remove(0, end + 1);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
        if (!doc.isObject())
            return failed(
                QStringLiteral("an answer that is no JSON object: ") + error.errorString());
        return doc.object();
    }

private:
    LinuxPeer()
    {
        const QByteArray name = qgetenv("ORMELIN_LINUX_PEER");
        if (name.isEmpty()) {
            m_error
                = QStringLiteral("ORMELIN_LINUX_PEER is not set: run the test through winerun.py");
            return;
        }
        const QByteArray path = "\\\\.\\" + name;
        m_port = ::CreateFileA(
            path.constData(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_port == INVALID_HANDLE_VALUE) {
            m_error = QStringLiteral("cannot open %1 (%2)")
                          .arg(QString::fromLatin1(name))
                          .arg(::GetLastError());
            return;
        }
        // A read waits two minutes at most for the bytes it asks for; it asks for no more than
        // have come, or for one.
        COMMTIMEOUTS timeouts {};
        timeouts.ReadTotalTimeoutConstant = 120000;
        ::SetCommTimeouts(m_port, &timeouts);
    }
    ~LinuxPeer()
    {
        if (m_port != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_port);
    }

    static QJsonObject failed(const QString &why)
    {
        return { { QStringLiteral("ok"), false }, { QStringLiteral("error"), why } };
    }

    HANDLE m_port = INVALID_HANDLE_VALUE;
    QString m_error;
    QByteArray m_pending;
};
