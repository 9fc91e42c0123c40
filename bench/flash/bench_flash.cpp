// ormelin-flash writing the same list of 20 objects, about 2 MB, to four tarviks-sim at once,
// each reading at 250000 baud, 11 bits a byte. It measures how close each port comes to the
// least time the protocol allows, and what the one process driving all four costs in CPU.
// It measures and prints; it does not judge.
//
//   floor (per port) = wire time of every frame and payload the simulator read
//                      (bytes x 11 / 250000, sizes from its log)
//                    + 300 ms pacing after each accepted object
//                    + the simulator's reply times (last byte read to reply written)
//   measured         = the port's "seconds" in the report: from the start of its write to the
//                      completion message
//   ratio            = measured / floor                              (target <= 1.05)
//                      (the simulator reads the first 20 ms of each object at once after a
//                      pause, so the measured time may come out a little under this floor;
//                      the ratio against the floor less that credit is printed as well)
//   CPU per port     = the program's user + system time over its wall time, divided by the
//                      number of ports                               (target <= 0.02)
//   report rewrites  = the report file is replaced at the start, at every object's start and
//                      verdict and at every port's end. The event loop builds each and hands it
//                      to a thread that saves it (synced and renamed): the same report built
//                      that many times here, over the write's wall time (target < 0.01); the
//                      saving, which the event loop never waits for, is timed and printed too
// With --wine PREFIX PROGRAM.exe the same list goes through the Windows program under Wine: the
// simulators' pseudo-terminals are mapped to COM20 ... COM23 of the Wine prefix PREFIX (made and
// cleared of every other COM port by the caller), and the figures are printed as flash4_win_*.
// Fillers: as in bench_upload, the pseudo-terminal's buffer lets the transmit-empty event come
// before the simulator has read the last byte; replies due more than 300 ms after it find a
// filler behind the payload. They are counted from each simulator's log.
#include "eventwait.h"
#include "flashprocess.h"
#include "link_simprocess.h"
#include "objlist/objectlist.h"
#include "uploadlist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace ormelin;
using namespace uploadlist;

namespace {

constexpr int kPorts = 4;

struct PortFigures
{
    double floor = 0;
    double wire = 0;
    double replies = 0;
    int objects = 0;
    int fillers = 0;
};

// The port's floor from what its simulator read and answered.
PortFigures figuresFromLog(const SimProcess &sim)
{
    PortFigures f;
    int64_t wireBytes = 0;
    double payloadAt = -1;
    for (const auto &[t, text] : sim.timedLog()) {
        if (text.startsWith(QLatin1String("frame ")) && text.contains(QLatin1String("-upload "))) {
            wireBytes += text.section(QStringLiteral("hex="), 1).size() / 2;
        } else if (text.startsWith(QLatin1String("payload "))) {
            wireBytes += text.section(QStringLiteral("size="), 1)
                             .section(QLatin1Char(' '), 0, 0)
                             .toLongLong();
            payloadAt = t;
            ++f.objects;
        } else if (text.startsWith(QLatin1String("reply ")) && payloadAt >= 0) {
            f.replies += t - payloadAt;
            payloadAt = -1;
        } else if (text == QLatin1String("filler")) {
            ++f.fillers;
        }
    }
    f.wire = double(wireBytes) * kBitsPerByte / kBaud;
    f.floor = f.wire + kPacingSeconds * f.objects + f.replies;
    return f;
}

// The Windows program's ports: each simulator's pseudo-terminal as a COM port of the prefix.
class WinePorts
{
public:
    ~WinePorts()
    {
        for (const QString &link : m_links)
            QFile::remove(link);
    }
    // "COMn" for `device`, or empty when the link cannot be made.
    QString map(const QString &prefix, const QString &device)
    {
        const int number = kFirst + int(m_links.size());
        const QString link = prefix + QStringLiteral("/dosdevices/com%1").arg(number);
        QFile::remove(link);
        if (!QFile::link(device, link))
            return {};
        m_links << link;
        return QStringLiteral("COM%1").arg(number);
    }

private:
    static constexpr int kFirst = 20;
    QStringList m_links;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Under Wine: the prefix and the Windows program.
    const QStringList given = QCoreApplication::arguments();
    const qsizetype wineAt = given.indexOf(QStringLiteral("--wine"));
    const bool underWine = wineAt > 0 && wineAt + 2 < given.size();
    const QString winePrefix = underWine ? given.at(wineAt + 1) : QString();
    WinePorts winePorts;

    QTemporaryDir dir;
    const QList<Object> objects = writeObjects(dir);
    ObjectList list;
    const QString listPath = dir.filePath(QStringLiteral("bench.orm"));
    if (!writeListFile(listPath, list, objects, 101))
        return 1;

    std::vector<std::unique_ptr<SimProcess>> sims;
    QStringList args;
    QStringList portNames; // as the report names them, in the simulators' order
    for (int i = 0; i < kPorts; ++i) {
        sims.push_back(std::make_unique<SimProcess>(SimProcess::Launch::Spawn));
        sims.back()->setDump(false);
        if (!sims.back()->start({ QStringLiteral("--baud"), QString::number(kBaud) })) {
            std::fprintf(stderr, "tarviks-sim: %s\n", qPrintable(sims.back()->error()));
            return 1;
        }
        QString port = sims.back()->port();
        if (underWine && (port = winePorts.map(winePrefix, port)).isEmpty()) {
            std::fprintf(stderr, "cannot map %s into %s\n", qPrintable(sims.back()->port()),
                qPrintable(winePrefix));
            return 1;
        }
        args << QStringLiteral("--port") << port;
        portNames << port;
    }
    const QString reportPath = dir.filePath(QStringLiteral("report.json"));
    args << QStringLiteral("--json") << reportPath << listPath;
    std::printf("bench_flash: %lld payload bytes in %d objects, to %d tarviks-sim at %d baud at "
                "once\n",
        static_cast<long long>(payloadBytes(objects)), int(objects.size()), kPorts, kBaud);
    std::fflush(stdout);

    if (underWine) {
        std::printf("under Wine: %s\n", qPrintable(given.at(wineAt + 2)));
        std::fflush(stdout);
    }
    const benchflash::Finished run = underWine
        ? benchflash::runProgram("/usr/bin/wine", QStringList { given.at(wineAt + 2) } + args)
        : benchflash::runFlash(args);
    if (run.exitCode < 0 && run.wallSeconds == 0) {
        std::fprintf(stderr, "cannot start %s\n", ORMELIN_FLASH);
        return 1;
    }
    const double wall = run.wallSeconds;
    const double cpu = run.cpuSeconds;
    const int exitCode = run.exitCode;

    QFile reportFile(reportPath);
    reportFile.open(QIODevice::ReadOnly);
    const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
    if (exitCode != 0) {
        std::printf("ormelin-flash ended with %d\n", exitCode);
        return 1;
    }

    double worst = 0;
    double worstLessBurst = 0;
    for (size_t i = 0; i < sims.size(); ++i) {
        const auto &sim = sims.at(i);
        QJsonObject port;
        for (const QJsonValue &v : report.value(QStringLiteral("ports")).toArray()) {
            if (v.toObject().value(QStringLiteral("port")).toString() == portNames.at(qsizetype(i)))
                port = v.toObject();
        }
        const PortFigures f = figuresFromLog(*sim);
        const double measured = port.value(QStringLiteral("seconds")).toDouble();
        const double ratio = measured / f.floor;
        worst = std::max(worst, ratio);
        worstLessBurst
            = std::max(worstLessBurst, measured / (f.floor - kSimBurstSeconds * f.objects));
        std::printf("%-12s %2d objects  floor %.3f s (wire %.3f + pacing %.3f + replies %.3f)  "
                    "measured %.3f s  ratio %.4f  fillers %d\n",
            qPrintable(sim->port()), f.objects, f.floor, f.wire, kPacingSeconds * f.objects,
            f.replies, measured, ratio, f.fillers);
    }
    std::printf("  against the floor less the simulator's burst credit (20 ms an object)  %.4f\n",
        worstLessBurst);
    const double share = cpu / wall / kPorts;
    std::printf("worst ratio measured / floor                    %.4f   (target <= 1.05)\n", worst);
    std::printf("CPU %.3f s / wall %.3f s / %d ports            %.4f   (target <= 0.02)\n", cpu,
        wall, kPorts, share);
    if (underWine) {
        // Wine's own server does part of the work, out of this count: the share is not judged.
        std::printf(
            "RESULT flash4_win_floor_ratio=%.4f\nRESULT flash4_win_cpu_share=%.4f\n", worst, share);
        return 0;
    }
    std::printf("RESULT flash4_floor_ratio=%.4f\nRESULT flash4_cpu_share=%.4f\n", worst, share);

    int rewrites = 1;
    for (const QJsonValue &v : report.value(QStringLiteral("ports")).toArray())
        rewrites += 1 + 2 * int(v.toObject().value(QStringLiteral("objects")).toArray().size());
    QElapsedTimer clock;
    clock.start();
    QList<QByteArray> built;
    for (int i = 0; i < rewrites; ++i)
        built << QJsonDocument(report).toJson(QJsonDocument::Indented);
    const double building = double(clock.nsecsElapsed()) / 1e9;
    clock.restart();
    for (const QByteArray &json : built) {
        QSaveFile again(dir.filePath(QStringLiteral("again.json")));
        if (!again.open(QIODevice::WriteOnly) || again.write(json) != json.size()
            || !again.commit())
            return 1;
    }
    const double saving = double(clock.nsecsElapsed()) / 1e9;
    const double rewriteShare = building / wall;
    std::printf("%d report rewrites of %lld bytes over the write's %.3f s: built in %.3f s on "
                "the event loop  %.5f   (target < 0.01); saved in %.3f s on their own thread\n",
        rewrites, static_cast<long long>(reportFile.size()), wall, building, rewriteShare, saving);
    std::printf("RESULT report_rewrite_share=%.5f\n", rewriteShare);
    return 0;
}
