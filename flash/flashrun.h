#pragma once
// One run of ormelin-flash: a job per port, all in this thread's event loop (the link is
// single-threaded, the serial component delivers its events here), what they print, the report
// and the exit code. A failure on one port ends that port's job only; what nothing expected is
// printed as it comes.
//
// The run keeps the order of things: what the command line names is resolved and checked
// before any port opens (portnames, the report's guards in reportsink, the --diff-with plan in
// diffplan), then the ports run, then the report is written. What is printed and how is the
// console's; where the report goes and when is the report sink's.
#include "flash/console.h"
#include "flash/options.h"
#include "flash/portjob.h"
#include "flash/report.h"
#include "flash/reportsink.h"
#include "objlist/objectlist.h"
#include "serial/portidentity.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace ormelin::flash {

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
    // Everything known before a port opens; an exit code when the run ends there.
    std::optional<int> prepare(WrittenByPort &written);
    // The erase's question, when there is one to ask; an exit code when it ends the run.
    std::optional<int> confirmErase();
    // Reads the list every port writes; its failure in the window's words and the reason.
    std::optional<QString> loadList();
    // For a write: every row checked unless told not to, and on each port what `written`
    // records as already there left out. False, the rows printed, when a row would not be sent.
    bool planWrite(const WrittenByPort &written);
    void createJobs();
    // The jobs run to their ends in the event loop.
    void runJobs(const std::optional<QString> &listError, const WrittenByPort &written);
    int finish();

    void objectStarted(PortJob *job, const ObjectRecord &record);
    void objectSettled(PortJob *job, const ObjectRecord &record);
    void portFinished(PortJob *job);
    void drawBars();
    bool reportWritable();
    // The report so far, where it is rewritten as the run goes.
    void updateReport();
    bool writeReport(int exitCode);
    bool writeJson(const QByteArray &json);
    int listPorts();
    QList<const PortJob *> jobs() const;

    Options m_options;
    ConsoleOutput m_out;
    ReportSink m_report;
    QString m_systemRoot = QString::fromLatin1(kSystemRoot);
    QList<PortResolution> m_resolutions; // one per port, in the order of the options
    ObjectList m_list;
    RunFacts m_facts;
    std::vector<std::unique_ptr<PortJob>> m_jobs;
    QTimer m_barTimer;
    int m_running = 0;
    bool m_interrupted = false;
};

} // namespace ormelin::flash
