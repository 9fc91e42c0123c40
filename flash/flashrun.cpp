#include "flash/flashrun.h"

#include "common/failure.h"
#include "common/operatorui.h"
#include "flash/diffplan.h"
#include "flash/exitcodes.h"
#include "flash/portnames.h"
#include "flash/terminal.h"
#include "objlist/listdocument.h"
#include "words/linkwords.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QSysInfo>

namespace ormelin::flash {

namespace {

constexpr int kBarRefreshMs = 200;

// The window's list reader asks nothing of an operator here: it only shows its messages, which
// are the list's failure.
class ListMessages final : public DocumentUi
{
public:
    QStringList messages;
    void showMessage(const QString &text) override { messages << text; }
    bool askYesNo(const QString &) override { return false; }
    Answer askYesNoOrDismiss(const QString &) override { return Answer::Dismissed; }
    void setStatus(const QString &) override { }
    QString title() const override { return QString(); }
    void setTitle(const QString &) override { }
    std::optional<QString> chooseOpenFile() override { return std::nullopt; }
    std::optional<QString> chooseSaveFile(const QString &) override { return std::nullopt; }
};

} // namespace

FlashRun::FlashRun(const Options &options, const Console &console, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_out(console)
    , m_report(options.jsonPath)
{
    m_barTimer.setInterval(kBarRefreshMs);
    connect(&m_barTimer, &QTimer::timeout, this, [this] { guarded([this] { drawBars(); }); });
}

FlashRun::~FlashRun()
{
    setFailureHandler({});
}

int FlashRun::exec()
{
    if (m_options.listPorts)
        return reportWritable() ? listPorts() : ExitUsage;
    WrittenByPort written;
    if (const std::optional<int> code = prepare(written))
        return *code;
    const std::optional<QString> listError = loadList();
    if (const std::optional<QString> clash = m_report.named()
            ? reportReplacesInput(m_options.jsonPath, m_options.listPath, m_list)
            : std::nullopt) {
        m_out.err(*clash);
        return ExitUsage;
    }
    createJobs();
    runJobs(listError, written);
    return finish();
}

std::optional<int> FlashRun::prepare(WrittenByPort &written)
{
    const PortNames names = resolvePortNames(m_options.ports, m_systemRoot);
    for (const QString &line : names.said)
        m_out.err(line);
    if (!names.usable)
        return ExitUsage;
    m_resolutions = names.resolutions;
    // Known before the report's device is opened to try it: a port's line is no place for it.
    if (m_report.named()) {
        if (const auto port
            = reportGoesToAPort(m_options.jsonPath, m_options.ports, m_resolutions)) {
            m_out.err(*port);
            return ExitUsage;
        }
    }
    if (!reportWritable())
        return ExitUsage;
    // What an earlier report says is written, known before anything is asked or opened.
    if (!m_options.diffWith.isEmpty()) {
        auto read = readWrittenObjects(m_options.diffWith);
        if (const QString *error = std::get_if<QString>(&read)) {
            m_out.err(QStringLiteral("ormelin-flash: ") + *error);
            return ExitUsage;
        }
        written = std::get<WrittenByPort>(std::move(read));
    }
    return confirmErase();
}

std::optional<int> FlashRun::confirmErase()
{
    if (m_options.task != Task::Erase || m_options.yes)
        return std::nullopt;
    const Console &console = m_out.console();
    if (!console.terminal || !console.confirm) {
        m_out.err(
            QStringLiteral("ormelin-flash: когда ввод не с терминала, для --erase нужен --yes"));
        return ExitUsage;
    }
    if (!console.confirm(QStringLiteral("Очистить таблицу объектов во флэш на %1? Введите yes: ")
                             .arg(m_options.ports.join(QStringLiteral(", "))))) {
        m_out.err(QStringLiteral("ormelin-flash: таблица объектов не очищена"));
        return ExitInterrupted;
    }
    return std::nullopt;
}

std::optional<QString> FlashRun::loadList()
{
    if (m_options.listPath.isEmpty())
        return std::nullopt;
    ListMessages ui;
    ListDocument document(m_list, ui);
    QString reason;
    if (document.readListFile(m_options.listPath, true, 0, &reason))
        return std::nullopt;
    // The window's words do not say what is wrong; without it at hand, an operator at a
    // station has no way to find out.
    QString text = ui.messages.join(QLatin1Char('\n'));
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + QLatin1Char(')');
    return text;
}

bool FlashRun::planWrite(const WrittenByPort &written)
{
    if (m_options.task != Task::Write)
        return true;
    QFile listFile(m_options.listPath);
    if (listFile.open(QIODevice::ReadOnly))
        m_facts.listSha256
            = QCryptographicHash::hash(listFile.readAll(), QCryptographicHash::Sha256);
    if (!m_options.checkFirst && m_options.diffWith.isEmpty())
        return true;
    const ListCheck check = checkList(m_list);
    if (m_options.checkFirst && !check.problems.isEmpty()) {
        m_facts.problems = check.problems;
        for (const RowProblem &p : check.problems)
            m_out.err(
                QStringLiteral("строка %1, объект %2: %3").arg(p.row).arg(p.numberText, p.text));
        return false;
    }
    for (auto &job : m_jobs) {
        const PortPlan plan = planPort(check.objects, written.value(job->port()));
        job->skipUnchanged(plan.unchanged);
        job->setPlan(plan.changed);
    }
    return true;
}

void FlashRun::createJobs()
{
    for (qsizetype i = 0; i < m_options.ports.size(); ++i) {
        m_jobs.push_back(std::make_unique<PortJob>(m_options.ports.at(i), m_options, m_list));
        PortJob *j = m_jobs.back().get();
        j->setDevice(m_resolutions.at(i).openName, m_resolutions.at(i).node);
        connect(j, &PortJob::objectStarted, this,
            [this, j](const ObjectRecord &record) { guarded([&] { objectStarted(j, record); }); });
        connect(j, &PortJob::notice, this, [this, j](const QString &text) {
            guarded([&] { m_out.err(j->port() + QStringLiteral(": ") + text); });
        });
        connect(j, &PortJob::objectSettled, this,
            [this, j](const ObjectRecord &record) { guarded([&] { objectSettled(j, record); }); });
        connect(j, &PortJob::finished, this, [this, j] { guarded([&] { portFinished(j); }); });
    }
}

void FlashRun::runJobs(const std::optional<QString> &listError, const WrittenByPort &written)
{
    // Each port's own failures come to its job as results; only what nothing expected gets here.
    setFailureHandler(
        [this](const QString &text) { m_out.err(QStringLiteral("ormelin-flash: ") + text); });
    QEventLoop loop;
    m_running = int(m_jobs.size());
    for (auto &job : m_jobs)
        connect(job.get(), &PortJob::finished, &loop, [this, &loop] {
            if (--m_running == 0)
                loop.quit();
        });
    m_facts.started = QDateTime::currentDateTime();
    m_facts.host = QSysInfo::machineHostName();
    m_facts.state = RunState::Running;
    // A list that does not read ends every port before any opens, and the report still says so;
    // so does a list a row of which would not be sent.
    if (listError) {
        for (auto &job : m_jobs)
            job->abandon(ExitListError, *listError);
    } else if (!planWrite(written)) {
        const QString outcome = QStringLiteral("Запись не начата: строк, которые не отправить, %1")
                                    .arg(m_facts.problems.size());
        for (auto &job : m_jobs)
            job->abandon(ExitObjectError, outcome);
    } else {
        if (m_out.console().terminal && m_options.task == Task::Write && !m_options.quiet)
            m_barTimer.start();
        drawBars();
        // What an earlier report at this path said no longer holds from here on.
        updateReport();
        // Each port opens and is checked in turn; the rest happens in the loop, all at once.
        for (size_t i = 0; i < m_jobs.size(); ++i) {
            PortJob *j = m_jobs[i].get();
            if (m_resolutions.at(qsizetype(i)).outcome == PortResolution::Outcome::NoMatch)
                j->abandon(ExitPortNotOpen, linkwords::noDeviceMatches());
            else
                guarded([j] { j->start(); });
        }
    }
    if (m_running > 0)
        loop.exec();
    m_barTimer.stop();
    drawBars();
    m_out.leaveBars();
    setFailureHandler({});
}

int FlashRun::finish()
{
    QList<int> codes;
    for (auto &job : m_jobs)
        codes << job->exitCode();
    int code = m_interrupted ? int(ExitInterrupted) : combinedExitCode(codes);
    m_facts.state = m_interrupted ? RunState::Interrupted : RunState::Finished;
    m_facts.ended = QDateTime::currentDateTime();
    if (!writeReport(code) && code == ExitWritten)
        code = ExitFailure;
    return code;
}

void FlashRun::interrupt()
{
    if (m_interrupted) {
        for (auto &job : m_jobs)
            job->interrupt();
        return;
    }
    m_interrupted = true;
    // A controller left inside an object takes the next run's first bytes as that object's
    // last: the objects on the line are let finish, unless the operator insists.
    bool waiting = false;
    for (auto &job : m_jobs)
        waiting = job->stopAfterObject() || waiting;
    if (waiting)
        m_out.err(QStringLiteral("ormelin-flash: остановка после объектов, которые уже передаются; "
                                 "еще раз Ctrl+C — остановить сразу, оставив их недописанными"));
}

void FlashRun::objectStarted(PortJob *job, const ObjectRecord &record)
{
    // Off a terminal nothing else shows that a long object is under way: at the line's rate
    // the largest takes 84 s.
    if (!m_out.console().terminal && !m_options.quiet)
        m_out.out(objectStartLine(job->port(), record));
    updateReport();
}

void FlashRun::objectSettled(PortJob *job, const ObjectRecord &record)
{
    const bool held = record.verdict == Verdict::Written || record.verdict == Verdict::Unchanged;
    // On a terminal the bar shows the objects written; only failures get a line there.
    if (!held)
        m_out.err(objectLine(job->port(), record));
    else if (!m_out.console().terminal && !m_options.quiet)
        m_out.out(objectLine(job->port(), record));
    // Unchanged objects are recorded before the run starts, and are in its first report.
    if (record.verdict != Verdict::Unchanged)
        updateReport();
}

void FlashRun::portFinished(PortJob *job)
{
    const bool ok = job->exitCode() == ExitWritten;
    QString text = job->port() + QStringLiteral(": ") + job->outcomeText();
    if (!job->noteText().isEmpty())
        text += QLatin1Char(' ') + job->noteText();
    if (!ok)
        text += QStringLiteral(" [код %1]").arg(job->exitCode());
    if (ok)
        m_out.out(text);
    else
        m_out.err(text);
    updateReport();
}

void FlashRun::drawBars()
{
    if (!m_out.console().terminal || m_options.task != Task::Write || m_jobs.empty()
        || m_options.quiet)
        return;
    QStringList bars;
    for (auto &job : m_jobs)
        bars << progressLine(job->progress(), m_out.console().columns - 1);
    m_out.drawBars(bars);
}

bool FlashRun::reportWritable()
{
    std::optional<QString> why;
    if (m_options.jsonPath == QLatin1String("-") && m_out.console().outClosed)
        why = closedOutputReason();
    else
        why = m_report.prepare();
    if (why)
        m_out.err(reportFailure(m_options.jsonPath, m_options.listPorts, *why));
    return !why;
}

QList<const PortJob *> FlashRun::jobs() const
{
    QList<const PortJob *> all;
    for (const auto &job : m_jobs)
        all << job.get();
    return all;
}

void FlashRun::updateReport()
{
    if (m_report.rewritable())
        m_report.update(runReport(m_options, jobs(), ExitWritten, m_facts));
}

bool FlashRun::writeReport(int exitCode)
{
    return !m_report.wanted() || writeJson(runReport(m_options, jobs(), exitCode, m_facts));
}

bool FlashRun::writeJson(const QByteArray &json)
{
    if (const std::optional<QString> why = m_report.finish(json)) {
        m_out.err(reportFailure(m_options.jsonPath, m_options.listPorts, *why));
        return false;
    }
    return true;
}

int FlashRun::listPorts()
{
    const QList<SerialDevice> devices = serialDevices(m_systemRoot);
    // With the list on standard output as JSON, nothing else goes there.
    if (m_options.jsonPath != QLatin1String("-")) {
        for (const QString &line : deviceTable(devices))
            m_out.out(line);
    }
    if (m_options.jsonPath.isEmpty())
        return ExitWritten;
    return writeJson(deviceListJson(devices)) ? ExitWritten : ExitFailure;
}

} // namespace ormelin::flash
