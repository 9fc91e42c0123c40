#pragma once
// ormelin-flash run as its own process against tarviks-sim: the list and its object files in a
// folder of their own, a run with its exit code, output and report, and what the simulator
// stored to judge it by. FlashRig puts simulators, a list and runs together, so that a scenario
// is a few lines. The including target defines ORMELIN_FLASH, the program's path.
#include "flashplatform.h"
#include "link_simprocess.h"
#include "listrows.h"
#include "objlist/listfile.h"
#include "objlist/objectlist.h"
#include "payloadpictures.h"
#include "testfiles.h"
#include "testpictures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace flashrig {

using namespace ormelin;
using testfiles::pattern;
using testpictures::jpegFile;

inline constexpr int kRunWait = 60000;

// The simulator reading at the line's own rate, so that its answer never comes before the
// link has seen the object leave the writer: a simulator as fast as possible can answer first
// on a busy machine, and the link then drops the acceptance.
inline const QStringList kLineRate { QStringLiteral("--baud"), QStringLiteral("250000") };
// The simulator reading as fast as the pseudo-terminal carries the bytes: the pace the earlier
// scenarios were written and proven at, which they keep.
inline const QStringList kFullSpeed { QStringLiteral("--baud"), QStringLiteral("0") };

struct ListedObject
{
    int number = 0;
    int type = 0;
    QString path;
    QString width, height;
    QByteArray stored; // what the controller should hold; empty for a re-encoded bitmap
    int storedSize = 0;
};

struct Run
{
    int exitCode = -1;
    QString out, err;
    QJsonObject report;
};

// The list file and the object files it names, in a directory of its own.
class ListFixture
{
public:
    QTemporaryDir dir;
    QList<ListedObject> objects;

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        if (!testfiles::writeFile(path, bytes))
            QTest::qFail(qPrintable(QStringLiteral("cannot write ") + path), __FILE__, __LINE__);
        return path;
    }

    // One object of every type, payloads holding every byte value.
    void addEveryType()
    {
        const QByteArray jpeg = jpegFile(24, 16);
        objects << ListedObject { 3, TypeJpeg, file(QStringLiteral("a.jpg"), jpeg), {}, {}, jpeg,
            int(jpeg.size()) };
        const QByteArray bmp = payloadtest::bmp24(10, 8, [](int x, int y) {
            return payloadtest::Rgb { uint8_t(x * 20), uint8_t(y * 30), 7 };
        });
        objects << ListedObject { 7, TypeBitmap, file(QStringLiteral("b.bmp"), bmp), {}, {}, {},
            10 * 8 * 2 };
        const QByteArray font = pattern(3000, 1);
        objects << ListedObject { 12, TypeMicrochipFont, file(QStringLiteral("f.fnt"), font),
            QStringLiteral("8"), QStringLiteral("16"), font, int(font.size()) };
        const QByteArray mono = pattern(1500, 2);
        objects << ListedObject { 13, TypeMonoFont, file(QStringLiteral("m.fnt"), mono),
            QStringLiteral("6"), QStringLiteral("8"), mono, int(mono.size()) };
        const QByteArray script = pattern(700, 3);
        objects << ListedObject { 1319, TypeScript, file(QStringLiteral("s.scr"), script), {}, {},
            script, int(script.size()) };
    }

    void addScript(int number, const QByteArray &bytes)
    {
        objects << ListedObject { number, TypeScript,
            file(QStringLiteral("%1.scr").arg(number), bytes), {}, {}, bytes, int(bytes.size()) };
    }

    // `count` scripts numbered from `first`, script n of `base` + n bytes: no two of a size, so
    // that the table's sizes show one stored in another's place.
    void addScripts(int count, int base = 500, int first = 1)
    {
        for (int n = first; n < first + count; ++n)
            addScript(n, pattern(base + n, n));
    }

    // `count` scripts of `bytes` each, numbered from `first`.
    void addScriptsOfSize(int count, int bytes, int first = 1)
    {
        for (int n = first; n < first + count; ++n)
            addScript(n, pattern(bytes, n));
    }

    // A bitmap of `width` x `height`, held by the controller re-encoded at two bytes a pixel.
    void addBitmap(int number, int width, int height,
        const std::function<payloadtest::Rgb(int x, int y)> &colour)
    {
        objects << ListedObject { number, TypeBitmap,
            file(QStringLiteral("%1.bmp").arg(number), payloadtest::bmp24(width, height, colour)),
            {}, {}, {}, width * height * 2 };
    }

    QString writeList(const QString &name = QStringLiteral("list.orm"))
    {
        ObjectList list;
        list.setRowCount(int(objects.size()) + 1);
        for (int i = 0; i < objects.size(); ++i) {
            const ListedObject &o = objects.at(i);
            list.setCell(i + 1, ColNumber, QString::number(o.number));
            list.setCell(i + 1, ColType, objectTypeTexts().at(o.type));
            list.setCell(i + 1, ColWidth, o.width);
            list.setCell(i + 1, ColHeight, o.height);
            list.setCell(i + 1, ColFile, o.path);
        }
        const QString path = dir.filePath(name);
        if (!listfile::write(path, list))
            QTest::qFail("cannot write the list file", __FILE__, __LINE__);
        return path;
    }
};

inline QString reportPath(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("report.json"));
}

inline QJsonObject readReport(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline void startFlash(QProcess &process, const QStringList &args, const QString &folder = {})
{
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.setProgram(QStringLiteral(ORMELIN_FLASH));
    process.setArguments(args);
    process.setStandardInputFile(QProcess::nullDevice());
    allowInterruption(process);
    process.start();
}

inline Run finishFlash(QProcess &process, const QString &report = {})
{
    Run run;
    if (!process.waitForFinished(kRunWait)) {
        process.kill();
        process.waitForFinished();
        QTest::qFail("ormelin-flash did not end", __FILE__, __LINE__);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    if (!report.isEmpty())
        run.report = readReport(report);
    return run;
}

inline Run flash(const QStringList &args, const QString &report = {}, const QString &folder = {})
{
    QProcess process;
    startFlash(process, args, folder);
    return finishFlash(process, report);
}

// The simulator's table, "number type size" per stored object.
inline QStringList storedTable(const SimProcess &sim)
{
    QStringList rows;
    for (const QByteArray &line : sim.dumpFile(QStringLiteral("table.txt")).split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> f = line.split(' ');
        rows << QStringLiteral("%1 %2 %3")
                    .arg(QString::fromLatin1(f.value(0)), QString::fromLatin1(f.value(1)),
                        QString::fromLatin1(f.value(6)));
    }
    return rows;
}

inline QStringList expectedTable(const QList<ListedObject> &objects)
{
    QStringList rows;
    for (const ListedObject &o : objects)
        rows << QStringLiteral("%1 %2 %3").arg(o.number).arg(o.type).arg(o.storedSize);
    return rows;
}

// The report's objects of one port, "number type verdict bytes".
inline QStringList reportedObjects(const QJsonObject &port)
{
    QStringList rows;
    for (const QJsonValue &v : port.value(QStringLiteral("objects")).toArray()) {
        const QJsonObject o = v.toObject();
        rows << QStringLiteral("%1 %2 %3 %4")
                    .arg(o.value(QStringLiteral("number")).toInt())
                    .arg(o.value(QStringLiteral("typeCode")).toInt())
                    .arg(o.value(QStringLiteral("verdict")).toString())
                    .arg(o.value(QStringLiteral("bytes")).toInteger());
    }
    return rows;
}

inline QJsonObject portEntry(const QJsonObject &report, const QString &port)
{
    for (const QJsonValue &v : report.value(QStringLiteral("ports")).toArray()) {
        if (v.toObject().value(QStringLiteral("port")).toString() == port)
            return v.toObject();
    }
    return {};
}

// The numbers of the upload frames the simulator received, in order.
inline QList<int> uploadedNumbers(const SimProcess &sim)
{
    QList<int> numbers;
    for (const QString &line : sim.log(QStringLiteral("frame"))) {
        if (line.contains(QLatin1String("-upload ")))
            numbers << line.section(QStringLiteral("number="), 1)
                           .section(QLatin1Char(' '), 0, 0)
                           .toInt();
    }
    return numbers;
}

// A simulator (or several), a list of objects in a folder of their own, and runs of
// ormelin-flash on the simulators' ports.
class FlashRig
{
public:
    SimProcess sim;
    ListFixture list;
    // The ports the runs write to, in order; every simulator's when empty.
    QStringList ports;
    // Where the runs start; this process's own folder when empty.
    QString folder;

    // The simulator with `args` (reading at the line's rate unless they name a rate).
    bool start(QStringList args = {}) { return startSimulator(sim, std::move(args)); }
    // Another simulator, started as start() starts the first; its port comes after theirs.
    // Null, the test failed, when it does not start.
    SimProcess *startAnother(QStringList args = {})
    {
        m_others.push_back(std::make_unique<SimProcess>());
        return startSimulator(*m_others.back(), std::move(args)) ? m_others.back().get() : nullptr;
    }
    QString report() const { return reportPath(list.dir); }
    // The list file the runs write: the list as it stands at the first run, unless set.
    QString listFile()
    {
        if (m_listFile.isEmpty())
            m_listFile = list.writeList();
        return m_listFile;
    }
    void setListFile(const QString &path) { m_listFile = path; }
    // The arguments of a write of the list to the ports, `options` before the list.
    QStringList args(const QStringList &options = {})
    {
        QStringList named = ports;
        if (named.isEmpty()) {
            named << sim.port();
            for (const auto &other : m_others)
                named << other->port();
        }
        QStringList all;
        for (const QString &port : named)
            all << QStringLiteral("--port") << port;
        return all + options + QStringList { listFile() };
    }
    Run run(const QStringList &options = {}, const QString &report = {})
    {
        return flash(args(options), report, folder);
    }
    // A run with its report at `path` (report() unless named), read back into the run.
    Run runReported(const QStringList &options = {}, QString path = {})
    {
        if (path.isEmpty())
            path = report();
        return run(QStringList { QStringLiteral("--json"), path } + options, path);
    }
    // The numbers the simulator holds with the listed bytes; others, held otherwise or not at
    // all, are left out.
    QList<int> heldAsListed() const
    {
        QList<int> held;
        for (const ListedObject &o : list.objects) {
            if (!o.stored.isEmpty() && sim.dumpFile(QString::number(o.number) + ".bin") == o.stored)
                held << o.number;
        }
        return held;
    }

private:
    static bool startSimulator(SimProcess &simulator, QStringList args)
    {
        if (!args.contains(QStringLiteral("--baud")))
            args += kLineRate;
        if (simulator.start(args))
            return true;
        QTest::qFail(qPrintable(simulator.error()), __FILE__, __LINE__);
        return false;
    }

    std::vector<std::unique_ptr<SimProcess>> m_others;
    QString m_listFile;
};

// The numbers a report's port calls written or unchanged.
inline QList<int> claimedHeld(const QJsonObject &port)
{
    QList<int> numbers;
    for (const QJsonValue &v : port.value(QStringLiteral("objects")).toArray()) {
        const QJsonObject o = v.toObject();
        const QString verdict = o.value(QStringLiteral("verdict")).toString();
        if (verdict == QLatin1String("written") || verdict == QLatin1String("unchanged"))
            numbers << o.value(QStringLiteral("number")).toInt();
    }
    return numbers;
}

} // namespace flashrig
