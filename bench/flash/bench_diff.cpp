// ormelin-flash on a production line: the 2 MB bench list written once to tarviks-sim at 250000
// baud, then one of its objects replaced by a 10 kB script and the list written again with
// --diff-with the first run's report. It measures what the check of every row before the write
// costs against the write itself, and how close the second run comes to the least time its one
// object allows. It measures and prints; it does not judge.
//
//   check share   = checking the whole list (every row prepared and its payload digested, as
//                   ormelin-flash does before opening a port), best of five
//                   / the full write's wall time                       (target < 0.02)
//   diff floor    = wire time of the connection check and of the changed object's frame and
//                   payload (bytes x 11 / 250000, from the simulator's log)
//                   + the simulator's reply times to both + the 300 ms pause after the object
//   diff ratio    = the second run's wall time, start to exit / diff floor (target <= 1.1)
#include "eventwait.h"
#include "flash/listcheck.h"
#include "flashprocess.h"
#include "link_simprocess.h"
#include "objlist/objectlist.h"
#include "uploadlist.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

using namespace ormelin;
using namespace uploadlist;

namespace {

// What the simulator logged from line `from` on: the wire time of every frame and payload it
// read, and the time from each one's last byte to its reply.
std::pair<double, double> wireAndReplies(const SimProcess &sim, qsizetype from)
{
    int64_t bytes = 0;
    double replies = 0;
    double lastRead = -1;
    const auto log = sim.timedLog();
    for (qsizetype i = from; i < log.size(); ++i) {
        const auto &[t, text] = log[i];
        if (text.startsWith(QLatin1String("frame "))) {
            bytes += text.section(QStringLiteral("hex="), 1).size() / 2;
            lastRead = t;
        } else if (text.startsWith(QLatin1String("payload "))) {
            bytes += text.section(QStringLiteral("size="), 1)
                         .section(QLatin1Char(' '), 0, 0)
                         .toLongLong();
            lastRead = t;
        } else if (text.startsWith(QLatin1String("reply ")) && lastRead >= 0) {
            replies += t - lastRead;
            lastRead = -1;
        }
    }
    return { double(bytes) * kBitsPerByte / kBaud, replies };
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QList<Object> objects = writeObjects(dir);
    ObjectList list;
    const QString listPath = dir.filePath(QStringLiteral("bench.orm"));
    if (!writeListFile(listPath, list, objects, 101))
        return 1;
    SimProcess sim(SimProcess::Launch::Spawn);
    sim.setDump(false);
    if (!sim.start({ QStringLiteral("--baud"), QString::number(kBaud) })) {
        std::fprintf(stderr, "tarviks-sim: %s\n", qPrintable(sim.error()));
        return 1;
    }

    const QString first = dir.filePath(QStringLiteral("first.json"));
    const benchflash::Finished full = benchflash::runFlash(
        { QStringLiteral("--port"), sim.port(), QStringLiteral("--json"), first, listPath });
    if (full.exitCode != 0) {
        std::printf("the full write ended with %d\n", full.exitCode);
        return 1;
    }
    std::printf("full write: %lld payload bytes in %d objects, %.3f s\n",
        static_cast<long long>(payloadBytes(objects)), int(objects.size()), full.wallSeconds);

    double check = 1e9;
    for (int i = 0; i < 5; ++i) {
        const double start = monotonicSeconds();
        const flash::ListCheck result = flash::checkList(list);
        check = std::min(check, monotonicSeconds() - start);
        if (!result.problems.isEmpty() || result.objects.size() != objects.size()) {
            std::printf("the check found what the write did not\n");
            return 1;
        }
    }
    std::printf("check of every row: %.4f s, %.4f of the write   (target < 0.02)\n", check,
        check / full.wallSeconds);

    // The first script of the list, replaced by 10 kB of other bytes.
    const auto script = std::find_if(
        objects.begin(), objects.end(), [](const Object &o) { return o.type == TypeScript; });
    QRandomGenerator random(7);
    if (!testfiles::writeFile(script->path, randomBytes(random, 10240))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(script->path));
        return 1;
    }
    const qsizetype logBefore = sim.timedLog().size();
    const benchflash::Finished diff = benchflash::runFlash(
        { QStringLiteral("--port"), sim.port(), QStringLiteral("--diff-with"), first, listPath });
    if (diff.exitCode != 0) {
        std::printf("the write of what changed ended with %d\n", diff.exitCode);
        return 1;
    }
    const auto [wire, replies] = wireAndReplies(sim, logBefore);
    const double floor = wire + replies + kPacingSeconds;
    std::printf("write of what changed: %.3f s; floor %.3f s (wire %.3f + replies %.3f + pause "
                "%.3f)   ratio %.4f   (target <= 1.1)\n",
        diff.wallSeconds, floor, wire, replies, kPacingSeconds, diff.wallSeconds / floor);
    std::printf("RESULT check_first_share=%.4f\nRESULT diff_floor_ratio=%.4f\n",
        check / full.wallSeconds, diff.wallSeconds / floor);
    return 0;
}
