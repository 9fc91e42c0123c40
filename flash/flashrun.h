#pragma once
// One run of ormelin-flash: a job per port, all in this thread's event loop (the link is
// single-threaded, the serial component delivers its events here), what they print, the report
// and the exit code. A failure on one port ends that port's job only; what nothing expected is
// printed as it comes.
#include "flash/options.h"
#include "flash/portjob.h"
#include "flash/report.h"
#include "flash/reportsink.h"
#include "objlist/objectlist.h"
#include "serial/portidentity.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ormelin::flash {

struct Console
{
    FILE *out = stdout; // progress, outcomes that succeeded
    FILE *err = stderr; // failures
    bool terminal = false; // progress bars instead of one line per object
    // Standard output was closed when the program started (a shell's >&-): a report sent there
    // would be lost after the whole write.
    bool outClosed = false;
    int columns = 80;
    // Asked before an erase when `terminal`: true to go on.
    std::function<bool(const QString &question)> confirm;
};

// The progress bars at the bottom of a terminal. A message is printed above them: the bars are
// erased, the message printed and the bars drawn again below it, so that nothing printed is
// ever drawn over. Each bar is cut short of the terminal's width, so that none wraps and the
// cursor goes back up over exactly the lines drawn.
class BarBlock
{
public:
    BarBlock(FILE *out, int columns);
    void draw(const QStringList &bars);
    void message(FILE *stream, const QString &text);
    // The bars stay on screen as they are, and what is printed next goes below them.
    void leave() { m_drawn = 0; }

private:
    void erase();

    FILE *m_out;
    int m_columns;
    QStringList m_bars;
    int m_drawn = 0;
};

class FlashRun : public QObject
{
    Q_OBJECT
public:
    FlashRun(const Options &options, const Console &console, QObject *parent = nullptr);
    ~FlashRun() override;

    // Runs every port to its end and returns the exit code; or lists the serial devices, when
    // that is what the options ask.
    int exec();
    // Where the serial devices are looked for (sysfs, /dev/serial): the system's own unless a
    // test gives a tree of its own.
    void setSystemRoot(const QString &root) { m_systemRoot = root; }
    // Ctrl+C or a termination signal: every port stops once the object it is sending has been
    // answered, or at once when called again; exec() returns ExitInterrupted.
    void interrupt();

private:
    void print(FILE *stream, const QString &text);
    void objectStarted(PortJob *job, const ObjectRecord &record);
    void objectSettled(PortJob *job, const ObjectRecord &record);
    void portFinished(PortJob *job);
    // Reads the list every port writes; its failure in the window's words and the reason.
    std::optional<QString> loadList();
    // For a write: every row checked unless told not to, and on each port what `written`
    // records as already there left out. False, the rows printed, when a row would not be sent.
    bool planWrite(const WrittenByPort &written);
    void drawBars();
    bool reportWritable();
    // The report so far, where it is rewritten as the run goes.
    void updateReport();
    // Why the report would replace the list file or a file the list names, if it would.
    std::optional<QString> reportReplacesInput() const;
    // Why the report would go down the line of one of the ports, if it would.
    std::optional<QString> reportGoesToAPort() const;
    bool writeReport(int exitCode);
    QString reportFailure(const QString &reason) const;
    int listPorts();
    bool writeJson(const QByteArray &json);
    void printDevices(FILE *stream, const QList<SerialDevice> &devices);
    // What every port's name stands for, found before any port opens; false (a usage error,
    // said) when a name cannot stand for one device of its own.
    bool resolvePorts();

    Options m_options;
    Console m_console;
    ReportSink m_report;
    QString m_systemRoot = QString::fromLatin1(kSystemRoot);
    QList<PortResolution> m_resolutions; // one per port, in the order of the options
    ObjectList m_list;
    RunFacts m_facts;
    std::vector<std::unique_ptr<PortJob>> m_jobs;
    QTimer m_barTimer;
    BarBlock m_bars;
    int m_running = 0;
    bool m_interrupted = false;
};

} // namespace ormelin::flash
