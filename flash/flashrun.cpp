#include "flash/flashrun.h"

#include "common/failure.h"
#include "common/operatorui.h"
#include "flash/exitcodes.h"
#include "flash/report.h"
#include "flash/reportsink.h"
#include "objlist/listdocument.h"
#include "words/linkwords.h"
#include "serial/devicename.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace ormelin::flash {

namespace {
constexpr int kBarRefreshMs = 200;
} // namespace

BarBlock::BarBlock(FILE *out, int columns)
    : m_out(out)
    , m_columns(columns)
{
}

void BarBlock::erase()
{
    if (m_drawn == 0)
        return;
    // Up to the first bar, and everything below it cleared. Written at once: a message on the
    // other stream must not reach the terminal before the bars are gone.
    writeOut(m_out, QByteArray("\x1b[") + QByteArray::number(m_drawn) + "A\r\x1b[J", false);
    m_drawn = 0;
}

void BarBlock::draw(const QStringList &bars)
{
    erase();
    m_bars = bars;
    QByteArray text;
    for (const QString &bar : bars) {
        // One column short of the width: a line filling the last column wraps on some terminals.
        const qsizetype cut = m_columns > 1 ? m_columns - 1 : bar.size();
        text += QStringView(bar).left(cut).toUtf8() + '\n';
    }
    // Bars that did not go out are not on the screen to be gone over next time.
    m_drawn = writeOut(m_out, text, false) == 0 ? int(bars.size()) : 0;
}

void BarBlock::message(FILE *stream, const QString &text)
{
    const bool shown = m_drawn > 0;
    erase();
    writeOut(stream, text.toUtf8() + '\n', false);
    if (shown)
        draw(m_bars);
}

FlashRun::FlashRun(const Options &options, const Console &console, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_console(console)
    , m_report(options.jsonPath)
    , m_bars(console.out, console.columns)
{
    m_barTimer.setInterval(kBarRefreshMs);
    connect(&m_barTimer, &QTimer::timeout, this, [this] { guarded([this] { drawBars(); }); });
}

FlashRun::~FlashRun()
{
    setFailureHandler({});
}

void FlashRun::print(FILE *stream, const QString &text)
{
    if (m_console.terminal) {
        m_bars.message(stream, text);
        return;
    }
    writeOut(stream, text.toUtf8() + '\n', false);
}

namespace {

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
        for (const RowProblem &p : check.problems) {
            print(m_console.err,
                QStringLiteral("строка %1, объект %2: %3").arg(p.row).arg(p.numberText, p.text));
        }
        return false;
    }
    for (auto &job : m_jobs) {
        // What the controller holds under each number: the last object the report records
        // there, as a later write of a number replaces the earlier one; nothing known once an
        // object of that number went out unseen through. A port the report does not name holds
        // nothing known, and is written whole.
        QHash<int, WrittenObject> held;
        for (const WrittenObject &w : written.value(job->port())) {
            if (w.known)
                held.insert(w.fields.number, w);
            else
                held.remove(w.fields.number);
        }
        QList<PlannedObject> unchanged;
        QList<PlannedObject> changed;
        for (const PlannedObject &o : check.objects) {
            const WrittenObject now { o.fields, o.sha256 };
            const auto it = held.constFind(o.fields.number);
            if (it != held.cend() && *it == now) {
                unchanged << o;
            } else {
                // A list that names a number twice leaves the later row on the controller.
                changed << o;
                held.insert(o.fields.number, now);
            }
        }
        job->skipUnchanged(unchanged);
        job->setPlan(changed);
    }
    return true;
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

bool FlashRun::reportWritable()
{
    if (m_options.jsonPath == QLatin1String("-") && m_console.outClosed) {
        print(m_console.err, reportFailure(qt_error_string(EBADF)));
        return false;
    }
    if (const std::optional<QString> why = m_report.prepare()) {
        print(m_console.err, reportFailure(*why));
        return false;
    }
    return true;
}

std::optional<QString> FlashRun::reportReplacesInput() const
{
    if (!m_report.named())
        return std::nullopt;
    // A file that does not exist yet is nobody's input; names are compared as the files they
    // reach, so that ./list.orm or a link to it is the list too.
    const QString report = QFileInfo(m_options.jsonPath).canonicalFilePath();
    if (report.isEmpty())
        return std::nullopt;
    const auto same = [&](const QString &path) {
        return !path.isEmpty() && QFileInfo(path).canonicalFilePath() == report;
    };
    const QString told = QStringLiteral("ormelin-flash: отчет ") + m_options.jsonPath;
    if (same(m_options.listPath))
        return told + QStringLiteral(" заменил бы файл списка");
    for (int row = 1; row < m_list.rowCount(); ++row) {
        if (!m_list.cell(row, ColNumber).isEmpty() && same(m_list.cell(row, ColFile)))
            return told + QStringLiteral(" заменил бы файл объекта в строке %1").arg(row);
    }
    return std::nullopt;
}

std::optional<QString> FlashRun::reportGoesToAPort() const
{
    if (!m_report.named())
        return std::nullopt;
    struct stat report = {};
    if (::stat(QFile::encodeName(m_options.jsonPath).constData(), &report) != 0)
        return std::nullopt;
    // The same file by any of its names, or the same device by another node.
    for (qsizetype i = 0; i < m_resolutions.size(); ++i) {
        const PortResolution &r = m_resolutions.at(i);
        struct stat port = {};
        if (r.outcome != PortResolution::Outcome::Found
            || ::stat(QFile::encodeName(r.node).constData(), &port) != 0)
            continue;
        const bool sameDevice
            = S_ISCHR(report.st_mode) && S_ISCHR(port.st_mode) && report.st_rdev == port.st_rdev;
        if (sameDevice || (report.st_dev == port.st_dev && report.st_ino == port.st_ino))
            return QStringLiteral("ormelin-flash: отчет %1 ушел бы в порт %2")
                .arg(m_options.jsonPath, m_options.ports.at(i));
    }
    return std::nullopt;
}

QString FlashRun::reportFailure(const QString &reason) const
{
    const QString where = m_options.jsonPath == QLatin1String("-")
        ? QStringLiteral("в стандартный вывод")
        : m_options.jsonPath;
    const QString what = m_options.listPorts
        ? QStringLiteral("ormelin-flash: не удается записать ")
        : QStringLiteral("ormelin-flash: не удается записать отчет ");
    return what + where + QStringLiteral(": ") + reason;
}

void FlashRun::printDevices(FILE *stream, const QList<SerialDevice> &devices)
{
    for (const QString &line : deviceTable(devices))
        print(stream, QStringLiteral("  ") + line);
}

bool FlashRun::resolvePorts()
{
    // The devices are listed only when a name asks for them: a run by device names alone
    // touches nothing but its own ports.
    QList<SerialDevice> devices;
    if (std::any_of(m_options.ports.cbegin(), m_options.ports.cend(), isUsbPattern))
        devices = serialDevices(m_systemRoot);
    m_resolutions.clear();
    for (const QString &port : m_options.ports) {
        const PortResolution r = resolvePortName(
            port, devices, QString::fromLatin1(serialdetail::kSystemDeviceFolder));
        switch (r.outcome) {
        case PortResolution::Outcome::Malformed:
            print(m_console.err,
                QStringLiteral("ormelin-flash: %1: не шаблон usb:VID:PID[:SERIAL]").arg(port));
            return false;
        case PortResolution::Outcome::SeveralMatch:
            print(m_console.err,
                QStringLiteral("ormelin-flash: к %1 подходят несколько устройств; назовите одно "
                               "серийным номером или именем by-id, by-path:")
                    .arg(port));
            printDevices(m_console.err, r.matches);
            return false;
        case PortResolution::Outcome::NoMatch:
            // Only this port fails, as a port whose device is missing does; the others are
            // written.
            print(m_console.err,
                QStringLiteral("ormelin-flash: к %1 не подходит ни одно из устройств:").arg(port));
            printDevices(m_console.err, devices);
            break;
        case PortResolution::Outcome::Found:
            for (qsizetype i = 0; i < m_resolutions.size(); ++i) {
                if (m_resolutions.at(i).outcome == PortResolution::Outcome::Found
                    && m_resolutions.at(i).node == r.node) {
                    // Two links on one device would take each other's replies.
                    print(m_console.err,
                        QStringLiteral("ormelin-flash: порт назван дважды: %1 и %2 — одно "
                                       "устройство %3")
                            .arg(m_options.ports.at(i), port, r.node));
                    return false;
                }
            }
            break;
        }
        m_resolutions << r;
    }
    return true;
}

int FlashRun::exec()
{
    if (m_options.listPorts)
        return reportWritable() ? listPorts() : ExitUsage;
    if (!resolvePorts())
        return ExitUsage;
    // Known before the report's device is opened to try it: a port's line is no place for it.
    if (const std::optional<QString> port = reportGoesToAPort()) {
        print(m_console.err, *port);
        return ExitUsage;
    }
    if (!reportWritable())
        return ExitUsage;
    // What an earlier report says is written, known before anything is asked or opened.
    WrittenByPort written;
    if (!m_options.diffWith.isEmpty()) {
        auto read = readWrittenObjects(m_options.diffWith);
        if (const QString *error = std::get_if<QString>(&read)) {
            print(m_console.err, QStringLiteral("ormelin-flash: ") + *error);
            return ExitUsage;
        }
        written = std::get<WrittenByPort>(std::move(read));
    }
    if (m_options.task == Task::Erase && !m_options.yes) {
        if (!m_console.terminal || !m_console.confirm) {
            print(m_console.err,
                QStringLiteral(
                    "ormelin-flash: когда ввод не с терминала, для --erase нужен --yes"));
            return ExitUsage;
        }
        if (!m_console.confirm(
                QStringLiteral("Очистить таблицу объектов во флэш на %1? Введите yes: ")
                    .arg(m_options.ports.join(QStringLiteral(", "))))) {
            print(m_console.err, QStringLiteral("ormelin-flash: таблица объектов не очищена"));
            return ExitInterrupted;
        }
    }

    // A report given the name of an input by mistake must not destroy it after the write.
    const std::optional<QString> listError = loadList();
    if (const std::optional<QString> clash = reportReplacesInput()) {
        print(m_console.err, *clash);
        return ExitUsage;
    }

    for (qsizetype i = 0; i < m_options.ports.size(); ++i) {
        m_jobs.push_back(std::make_unique<PortJob>(m_options.ports.at(i), m_options, m_list));
        m_jobs.back()->setDevice(m_resolutions.at(i).openName, m_resolutions.at(i).node);
    }

    // Each port's own failures come to its job as results; only what nothing expected gets here.
    setFailureHandler([this](const QString &text) {
        print(m_console.err, QStringLiteral("ormelin-flash: ") + text);
    });
    QEventLoop loop;
    m_running = int(m_jobs.size());
    m_facts.started = QDateTime::currentDateTime();
    m_facts.host = QSysInfo::machineHostName();
    m_facts.state = RunState::Running;
    for (auto &job : m_jobs) {
        PortJob *j = job.get();
        connect(j, &PortJob::objectStarted, this,
            [this, j](const ObjectRecord &record) { guarded([&] { objectStarted(j, record); }); });
        connect(j, &PortJob::notice, this, [this, j](const QString &text) {
            guarded([&] { print(m_console.err, j->port() + QStringLiteral(": ") + text); });
        });
        connect(j, &PortJob::objectSettled, this,
            [this, j](const ObjectRecord &record) { guarded([&] { objectSettled(j, record); }); });
        connect(j, &PortJob::finished, this, [this, j, &loop] {
            guarded([&] { portFinished(j); });
            if (--m_running == 0)
                loop.quit();
        });
    }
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
        if (m_console.terminal && m_options.task == Task::Write && !m_options.quiet)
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
    m_bars.leave();
    setFailureHandler({});

    QList<int> codes;
    for (auto &job : m_jobs)
        codes << job->exitCode();
    int code = combinedExitCode(codes);
    if (m_interrupted)
        code = ExitInterrupted;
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
        print(m_console.err,
            QStringLiteral("ormelin-flash: остановка после объектов, которые уже передаются; "
                           "еще раз Ctrl+C — остановить сразу, оставив их недописанными"));
}

void FlashRun::updateReport()
{
    if (!m_report.rewritable())
        return;
    QList<const PortJob *> jobs;
    for (auto &job : m_jobs)
        jobs << job.get();
    m_report.update(runReport(m_options, jobs, ExitWritten, m_facts));
}

void FlashRun::objectStarted(PortJob *job, const ObjectRecord &record)
{
    // Off a terminal nothing else shows that a long object is under way: at the line's rate
    // the largest takes 84 s.
    if (!m_console.terminal && !m_options.quiet)
        print(m_console.out, objectStartLine(job->port(), record));
    updateReport();
}

void FlashRun::objectSettled(PortJob *job, const ObjectRecord &record)
{
    const bool held = record.verdict == Verdict::Written || record.verdict == Verdict::Unchanged;
    // On a terminal the bar shows the objects written; only failures get a line there.
    if (!held || !(m_console.terminal || m_options.quiet))
        print(held ? m_console.out : m_console.err, objectLine(job->port(), record));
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
    print(ok ? m_console.out : m_console.err, text);
    updateReport();
}

void FlashRun::drawBars()
{
    if (!m_console.terminal || m_options.task != Task::Write || m_jobs.empty() || m_options.quiet)
        return;
    QStringList bars;
    for (auto &job : m_jobs)
        bars << progressLine(job->progress(), m_console.columns - 1);
    m_bars.draw(bars);
}

int FlashRun::listPorts()
{
    const QList<SerialDevice> devices = serialDevices(m_systemRoot);
    // With the list on standard output as JSON, nothing else goes there.
    if (m_options.jsonPath != QLatin1String("-")) {
        for (const QString &line : deviceTable(devices))
            print(m_console.out, line);
    }
    if (m_options.jsonPath.isEmpty())
        return ExitWritten;
    return writeJson(deviceListJson(devices)) ? ExitWritten : ExitFailure;
}

bool FlashRun::writeReport(int exitCode)
{
    if (m_options.jsonPath.isEmpty())
        return true;
    QList<const PortJob *> jobs;
    for (auto &job : m_jobs)
        jobs << job.get();
    return writeJson(runReport(m_options, jobs, exitCode, m_facts));
}

bool FlashRun::writeJson(const QByteArray &json)
{
    if (const std::optional<QString> why = m_report.finish(json)) {
        print(m_console.err, reportFailure(*why));
        return false;
    }
    return true;
}

} // namespace ormelin::flash
