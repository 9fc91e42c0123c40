#pragma once
// Another program holding a device: serial_port_holder opens the COM port for itself alone and
// holds it until its standard input closes.
#include <QCoreApplication>
#include <QProcess>
#include <QString>

class PortHolder
{
public:
    explicit PortHolder(const QString &port)
    {
        // Built beside the test.
        m_process.start(QCoreApplication::applicationDirPath() + QLatin1Char('/')
                + QStringLiteral(ORMELIN_PORT_HOLDER),
            { port });
    }
    ~PortHolder() { release(); }

    // True once the holder says it has the device.
    bool holding()
    {
        while (m_process.bytesAvailable() < 5) {
            if (!m_process.waitForReadyRead(10000))
                return false;
        }
        return m_process.read(5) == "held\n";
    }

    // Lets the device go; the exit code of the holder.
    int release()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
};
