/*
 * Tests how ListDocument and the listfile functions read and write list files and the ormelin.ini
 * settings file. Doc pairs an ObjectList with a FakeOperator, whose queues give back the paths and
 * answers that dialogs and questions would return, and whose message, title and status lists
 * record what the operator was shown. Each test fills a list by hand or from a seeded generator,
 * saves or loads through the document, then compares bytes on disk, cells, window title,
 * remembered path and messages. The settings tests change the current folder, and cleanup restores
 * it after every test so later tests still use the scratch folder.
 */
#include "common/cp1251.h"
#include "common/filepath.h"
#include "objlist/changemark.h"
#include "objlist/listdocument.h"
#include "objlist/listeditor.h"
#include "objlist/listfile.h"
#include "objlist/objectlist.h"

#include "fakeoperator.h"
#include "listrows.h"
#include "testfiles.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace ormelin;
using listtest::encodeLines;
using listtest::headerLines;

namespace {

// The read-error message the document shows: a file that cannot be opened or whose header, version
// or row count is refused. Tests compare whole message lists against it, so the text must match
// exactly.
QString readError(const QString &path)
{
    return QStringLiteral("Ошибка чтения файла ") + path
        + QStringLiteral(". Файл имеет неверный формат или поврежден");
}

// Expected by readErrors only for files whose first two lines pass but which then end, or whose
// third line is not a number. The path is joined on exactly as the document is expected to show
// it.
QString formatError(const QString &path)
{
    return QStringLiteral("Ошибка формата файла") + path;
}

// The message, then the reason on a line of its own.
QString writeError(const QString &path, const QString &reason)
{
    // Tests that expect a system-supplied reason call this with an empty reason to get just the
    // prefix, then check that the real message starts with it and is longer.
    return QStringLiteral("Ошибка записи файла ") + path + u'\n' + reason;
}

// The document under test with its list and fake operator. ui and list are declared before
// document so that both exist when document is constructed from them.
struct Doc
{
    FakeOperator ui;
    ObjectList list;
    ListDocument document { list, ui };

    // Cells missing from `cells` are read through QStringList::value and come out empty, so
    // setRow(r, {}) clears row r.
    void setRow(int row, const QStringList &cells)
    {
        for (int c = 0; c < kColumnCount; ++c)
            list.setCell(row, c, cells.value(c));
    }
    // Reads every column of row r so rows can be compared as whole lists.
    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < kColumnCount; ++c)
            cells << list.cell(r, c);
        return cells;
    }
    // Queues the path for the open dialog and runs loadList. Success means no new operator message
    // was added, because a failed load reports through a message and not through a return value.
    bool load(const QString &path)
    {
        ui.openChoices.enqueue(path);
        const int before = int(ui.messages.size());
        document.loadList();
        return ui.messages.size() == before;
    }
    // Queues the path for the save dialog; the result is what saveList returns, false on a
    // cancelled or failed save.
    bool save(const QString &path)
    {
        ui.saveChoices.enqueue(path);
        return document.saveList();
    }
};

// Cells as an operator might produce them, and the awkward bytes a file can hold: Cyrillic,
// blanks at either end, NUL, and the one Windows-1251 byte without a letter (0x98).
QString randomCell(QRandomGenerator &rng)
{
    // Built once: printable Latin and Cyrillic letters, punctuation and symbols, then NUL, U+0098
    // and a tab appended, so random cells carry the bytes a list file may hold.
    static const QString alphabet
        = QStringLiteral(
              "abcXYZ019 "
              "$-+.:\\/_АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя№«»—")
        + QChar(0) + QChar(0x98) + QChar(u'\t');
    // Four equally likely kinds: 0 gives an empty cell, 1 one of the object-type texts, and 2 or 3
    // a random text. That makes about half of all cells random text.
    const int kind = rng.bounded(4);
    if (kind == 0)
        return QString();
    if (kind == 1)
        return objectTypeTexts()[rng.bounded(kObjectTypeCount)];
    QString text;
    // bounded(1, 60) excludes its upper end, so random texts are 1 to 59 characters long.
    const int length = rng.bounded(1, 60);
    for (int i = 0; i < length; ++i)
        text += alphabet[rng.bounded(int(alphabet.size()))];
    return text;
}

// Rows 1 to rowCount - 1 get random cells and row 0 is left alone. The same seed always gives the
// same cells, so a test can rebuild a list from its seed alone.
void fillRandom(ObjectList &list, int rowCount, quint32 seed)
{
    QRandomGenerator rng(seed);
    list.setRowCount(rowCount);
    for (int r = 1; r < rowCount; ++r)
        for (int c = 0; c < kColumnCount; ++c)
            list.setCell(r, c, randomCell(rng));
}

// A load the plain way, for comparing with: the file split at its LFs, each line decoded on
// its own into its cell. Only for files without 0x1A, CRs only before LFs and a good header.
void loadLineByLine(ObjectList &list, const QByteArray &bytes, int offset)
{
    // The first three lines are the header; the third holds the row count. Splitting at LF leaves
    // any CR on the line's end, and it is stripped after decoding.
    QList<QByteArray> lines = bytes.split('\n');
    // A file ending in LF splits into one trailing empty element, which is not a line.
    if (lines.back().isEmpty())
        lines.pop_back(); // the file ends after its last LF
    // A missing third line gives an empty string, which toInt turns into 0.
    const int count = fromCp1251(lines.value(2)).remove(u'\r').toInt();
    // With offset 0 the list takes the file's count. For an append, the caller passes rowCount -
    // 1: a list of 4 rows appending a file with count 3 gets 3 + 3 = 6 rows, the new entries at
    // rows 4 and 5.
    list.setRowCount(offset + count);
    qsizetype next = 3;
    // File rows start at offset + 1 because the header's row is not stored in the file.
    for (int r = offset + 1; r < offset + count; ++r) {
        // When the lines run out, the loop stops and every cell not yet reached keeps its old
        // text, which is how a file that ends early is read.
        for (int c = 0; c < kColumnCount && next < lines.size(); ++c)
            list.setCell(r, c, fromCp1251(lines[next++]).remove(u'\r'));
    }
}

// Lowers the file-size limit of this process for as long as it lives; a write past it fails
// with EFBIG instead of killing the process. Works as root, unlike permissions.
class FileSizeLimit
{
public:
    // SIGXFSZ is ignored before the limit is lowered, so a write past the limit fails with EFBIG
    // instead of the signal ending the test run.
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // The old limits are kept for the destructor. Only the soft limit is lowered, and the hard
        // limit is left as it was.
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        // setrlimit fails, for example, when asked for more than the hard limit. Tests check ok()
        // before relying on the limit.
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // Restores the limit before the signal handler, the reverse of the constructor, so the process
    // is never left with a low limit and no handler.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

class TestListFile : public QObject
{
    Q_OBJECT
private:
    // Scratch folder for the whole test case, holding the files the tests write. It is removed
    // when the test object is destroyed.
    QTemporaryDir m_tmp;
    // The working folder at start, which cleanup restores after tests that change it.
    QString m_startDir;

    QString path(const QString &name) const { return m_tmp.filePath(name); }
    // Writes `bytes` under `name` in the scratch folder and returns the path. If the file cannot
    // be written, qFatal stops the whole run, since no later check would mean anything.
    QString listFile(const QString &name, const QByteArray &bytes)
    {
        const QString p = path(name);
        if (!testfiles::writeFile(p, bytes))
            qFatal("cannot write test file");
        return p;
    }
    // A path of `length` characters of the letter after the scratch folder, its folders
    // created, none of them longer than the file system takes.
    QString pathOfLength(int length, QChar letter = u'f')
    {
        QString p = m_tmp.path();
        // Adds folders of 60 letters while more than 100 characters remain. Example: with a
        // scratch path of 20 characters and length 260, the path grows to 81, 142 and then 203
        // characters, and the last name gets 260 - 203 - 1 = 56 letters.
        while (length - p.size() - 1 > 100) {
            p += u'/' + QString(60, letter);
            // Each folder is created as it is added, so the returned file can be written directly.
            QDir().mkpath(p);
        }
        return p + u'/' + QString(length - p.size() - 1, letter);
    }

private slots:
    void initTestCase()
    {
        // Without a valid scratch folder, none of the file tests can run.
        QVERIFY(m_tmp.isValid());
        m_startDir = QDir::currentPath();
    }
    // Runs after every test function, so a test that fails after changing folder does not leave
    // later tests in the wrong place.
    void cleanup() { QDir::setCurrent(m_startDir); }

    // ---- Save list ------------------------------------------------------------------------

    void saveWritesOneValuePerLine()
    {
        // Three header lines and three entry rows of five cells each: 3 + 15 = 18 lines, each
        // ending in CRLF, and row 0 is never written.
        Doc d;
        d.list.setRowCount(4);
        d.setRow(1, { "1", "Изображение JPEG", "", "", "C:\\a.jpg" });
        // The empty row is still written, as five empty lines, between rows 1 and 3.
        d.setRow(2, {}); // a free row is five empty lines
        d.setRow(3, { "7", "Моноширинный шрифт", "8", "16", "/шрифты/m.fnt" });
        // A title ending in " *" marks the list as changed. A successful save replaces it with the
        // title followed by the saved path.
        d.ui.windowTitle = QStringLiteral("Ормелин для Тарвикса *");
        const QString p = path(QStringLiteral("three.orm"));
        QVERIFY(d.save(p));

        const QByteArray bytes = testfiles::readFile(p);
        QCOMPARE(bytes,
            encodeLines(headerLines("4")
                + QStringList { "1", "Изображение JPEG", "", "", "C:\\a.jpg", "", "", "", "", "",
                    "7", "Моноширинный шрифт", "8", "16", "/шрифты/m.fnt" }));
        QCOMPARE(bytes.count("\r\n"), 18);
        QCOMPARE(d.ui.windowTitle, QStringLiteral("Ормелин для Тарвикса ") + p);
        // isChanged reads the state from the fake operator; after a save the list must count as
        // unchanged.
        QVERIFY(!isChanged(d.ui));
        QCOMPARE(d.document.listPath(), p);
        // With no remembered path, the save dialog is offered an empty suggestion exactly once.
        QCOMPARE(d.ui.saveSuggestions, QStringList { QString() });
    }

    void saveCancelledDoesNothing()
    {
        Doc d;
        d.ui.windowTitle = QStringLiteral("Ормелин для Тарвикса *");
        // A nullopt choice is how the fake dialog reports a cancel.
        d.ui.saveChoices.enqueue(std::nullopt);
        // The path passed to saveList is only a suggestion for the dialog; a cancel returns false
        // and writes nothing.
        QVERIFY(!d.document.saveList(QStringLiteral("/x.orm")));
        QCOMPARE(d.ui.saveSuggestions, QStringList { "/x.orm" });
        QCOMPARE(d.ui.windowTitle, QStringLiteral("Ормелин для Тарвикса *"));
        // Cancelling is not an error, so no message is shown and the changed mark stays.
        QCOMPARE(d.ui.messages, QStringList());
    }

    // ---- Round trips ----------------------------------------------------------------------

    void roundTrip_data()
    {
        // rowCount includes row 0, so "one entry row" saves exactly one row of cells.
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("one entry row") << 2 << 1u;
        QTest::newRow("small") << 7 << 2u;
        QTest::newRow("medium") << 80 << 3u;
        QTest::newRow("another medium") << 123 << 4u;
        // 1319 is the largest count the reader accepts, as the range messages in readErrors_data
        // show.
        QTest::newRow("largest file") << 1319 << 5u;
    }
    void roundTrip()
    {
        QFETCH(int, rowCount);
        QFETCH(quint32, seed);
        Doc a;
        fillRandom(a.list, rowCount, seed);
        const QString p = path(QStringLiteral("round %1.orm").arg(seed));
        QVERIFY(a.save(p));

        Doc b;
        // The target starts with other cells, so the comparison also proves that a load replaces
        // them rather than merging.
        b.list.setRowCount(5);
        fillRandom(b.list, 5, seed + 100); // whatever was there must not survive
        QVERIFY(b.load(p));
        // The loaded list takes the row count from the file, not the count it had before.
        QCOMPARE(b.list.rowCount(), rowCount);
        for (int r = 1; r < rowCount; ++r)
            QCOMPARE(b.row(r), a.row(r));
        QCOMPARE(b.ui.windowTitle, QStringLiteral("Ормелин для Тарвикса ") + p);
        QCOMPARE(b.document.listPath(), p);

        // Saving what was loaded gives the same bytes back.
        const QString again = path(QStringLiteral("again %1.orm").arg(seed));
        QVERIFY(b.save(again));
        // A second save of the loaded list must reproduce the first file byte for byte, which
        // shows that decoding and encoding lose nothing for these cells.
        QCOMPARE(testfiles::readFile(again), testfiles::readFile(p));
    }

    // ---- Reading: the line rules ------------------------------------------------------------

    void lineRules_data()
    {
        // Each row is a complete file whose count is 2, so it holds one entry row; row1 is what
        // that row must read as afterwards.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("row1");

        // The three header lines, ending in CRLF, for a count of 2.
        const QByteArray head = encodeLines(headerLines("2"));
        QTest::newRow("CR LF") << head + "1\r\nt\r\nw\r\nh\r\nf\r\n"
                               << QStringList { "1", "t", "w", "h", "f" };
        QTest::newRow("LF only") << encodeLines(headerLines("2"), "\n") + "1\nt\nw\nh\nf\n"
                                 << QStringList { "1", "t", "w", "h", "f" };
        QTest::newRow("last line unterminated")
            << head + "1\r\nt\r\nw\r\nh\r\nf" << QStringList { "1", "t", "w", "h", "f" };
        // A CR that is not directly before an LF is dropped: "a\rb" reads "ab", "w\r\r\n" reads
        // "w", and a final "f\r" reads "f".
        QTest::newRow("lone CR dropped")
            << head + "1\r\na\rb\r\nw\r\r\nh\r\nf\r" << QStringList { "1", "ab", "w", "h", "f" };
        QTest::newRow("empty lines are empty cells") << head + "1\r\n\r\n\r\n\r\nf\r\n"
                                                     << QStringList { "1", "", "", "", "f" };
        // The 0x1A byte ends reading: the cell it is in keeps the text before it ("w"), and the
        // cells after it keep their old "keep".
        QTest::newRow("0x1A ends the file mid-line") << head
                + "1\r\nt\r\nw\x1a\r\nh\r\nf\r\n" << QStringList { "1", "t", "w", "keep", "keep" };
        // An 0x1A at the very start of a line leaves that cell untouched too, not emptied.
        QTest::newRow("0x1A at a line start") << head + "1\r\nt\r\n\x1aw\r\nh\r\nf\r\n"
                                              << QStringList { "1", "t", "keep", "keep", "keep" };
        QTest::newRow("0x1A after a CR")
            << head + "1\r\nt\r\x1a" << QStringList { "1", "t", "keep", "keep", "keep" };
        // Lines after the counted rows are not read and do not make the file an error.
        QTest::newRow("trailing lines ignored") << head + "1\r\nt\r\nw\r\nh\r\nf\r\nmore\r\n\r\n"
                                                << QStringList { "1", "t", "w", "h", "f" };
        QTest::newRow("NUL kept") << head + "1\r\na" + QByteArray(1, '\0') + "b\r\nw\r\nh\r\nf\r\n"
                                  << QStringList { "1", QStringLiteral("a") + QChar(0) + "b", "w",
                                         "h", "f" };
        // Every byte maps to a character: 0x98 becomes U+0098, 0xFF becomes я and 0xC0 becomes А.
        QTest::newRow("every high byte decodes")
            << head + "1\r\n\x98\xff\xc0\r\nw\r\nh\r\nf\r\n"
            << QStringList { "1", QString(QChar(0x98)) + QChar(u'я') + QChar(u'А'), "w", "h", "f" };
    }
    void lineRules()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, row1);
        Doc d;
        // Cells the file does not reach must still read "keep" afterwards, which is what the
        // early-end rows check.
        d.setRow(1, { "keep", "keep", "keep", "keep", "keep" });
        QVERIFY(d.load(listFile(QStringLiteral("rules.orm"), bytes)));
        // The row count comes from the file's count line, even when the file ends before the rows
        // are filled.
        QCOMPARE(d.list.rowCount(), 2);
        QCOMPARE(d.row(1), row1);

        // From a device, the lines are the same.
        ObjectList list;
        // A fresh list filled the same way, so readDevice starts from the same cells as the file
        // load did.
        for (int c = 0; c < kColumnCount; ++c)
            list.setCell(1, c, QStringLiteral("keep"));
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // Reading from a QBuffer at offset 0 must give the same cells as reading the file from
        // disk.
        QCOMPARE(listfile::readDevice(device, list, 0), listfile::ReadResult::Ok);
        for (int c = 0; c < kColumnCount; ++c)
            QCOMPARE(list.cell(1, c), row1[c]);
    }

    // A file cut by an 0x1A deep inside reads like the file that ends there.
    void endOfFileByteDeepInside()
    {
        // The largest list that can be saved, so the 0x1A lands far into a long file.
        Doc full;
        fillRandom(full.list, 1319, 61);
        const QByteArray bytes = *listfile::encode(full.list);
        // The first CRLF after three quarters of the file, then 2 bytes past it to the start of
        // the next line and 3 more, puts the cut inside a line.
        const qsizetype cut = bytes.indexOf("\r\n", 3 * bytes.size() / 4) + 2 + 3; // mid-line
        QByteArray marked = bytes;
        // The marked file holds everything after the cut as well; the plain file ends at the cut.
        marked.insert(cut, "\x1a");
        Doc a;
        Doc b;
        for (Doc *d : { &a, &b }) {
            // Both lists start with "old" in every file cell, so cells past the cut can be told
            // apart from emptied ones.
            d->list.setRowCount(1319);
            for (int r = 1; r < 1319; ++r)
                d->list.setCell(r, ColFile, QStringLiteral("old"));
        }
        QVERIFY(a.load(listFile(QStringLiteral("marked.orm"), marked)));
        QVERIFY(b.load(listFile(QStringLiteral("cut.orm"), bytes.first(cut))));
        // The last row lies after the cut, so its file cell is not overwritten.
        QVERIFY(a.list.cell(1318, ColFile) == QStringLiteral("old"));
        for (int r = 1; r < 1319; ++r)
            QCOMPARE(a.row(r), b.row(r));
    }

    // ---- Reading: errors --------------------------------------------------------------------

    void readErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // True expects the format-error message and false the read-error message; reason is the
        // text readListFile hands back when asked.
        QTest::addColumn<bool>("format"); // else a read error
        QTest::addColumn<QString>("reason");

        // The first of the header lines, which must match exactly: not in other case, without a
        // trailing blank, NUL or 0x1A.
        const QString header = headerLines("2")[0];
        const QString notHeader
            = QStringLiteral("строка 1 не заголовок списка \"Файл ресурсов для записи во флэш\"");
        // At offset 0 the count must lie from 2 to 1319, which is why the counts 0 and 1 are
        // refused below.
        const QString range = QStringLiteral("строка 3: число строк %1 вне пределов от 2 до 1319");
        // One well-formed entry row, so that each case fails because of its header alone.
        const QByteArray row = "1\r\nСкрипт\r\n\r\n\r\ns\r\n";
        QTest::newRow("empty file") << QByteArray() << false << "файл пуст";
        QTest::newRow("header in other case")
            << encodeLines({ header.toLower(), "10", "2" }) + row << false << notHeader;
        QTest::newRow("header with trailing blank")
            << encodeLines({ header + " ", "10", "2" }) + row << false << notHeader;
        QTest::newRow("header with NUL") << encodeLines({ header }).insert(4, '\0') + "10\r\n2\r\n"
                                         << false << notHeader;
        QTest::newRow("header cut by 0x1A")
            << encodeLines({ header }).insert(6, '\x1a') << false << notHeader;
        // With CR alone as the line end, the whole file is one line and so cannot match the
        // header.
        QTest::newRow("CR-only line ends")
            << encodeLines(headerLines("2"), "\r") + "1\rt\rw\rh\rf\r" << false << notHeader;
        QTest::newRow("version 11") << encodeLines({ header, "11", "2" }) + row << false
                                    << "строка 2: версия \"11\" вместо 10";
        QTest::newRow("version 010") << encodeLines({ header, "010", "2" }) + row << false
                                     << "строка 2: версия \"010\" вместо 10";
        // The escape byte appears as "?" in the reason, so the reason holds no raw control
        // character.
        QTest::newRow("version with a control character")
            << encodeLines({ header, "1\x1b[2J", "2" }) + row << false
            << "строка 2: версия \"1?[2J\" вместо 10";
        // A 40-digit version is shown as its first 30 characters followed by an ellipsis.
        QTest::newRow("long version cut short") << encodeLines({ header, QString(40, u'9'), "2" })
                + row << false << "строка 2: версия \"" + QString(30, u'9') + "…\" вместо 10";
        QTest::newRow("version missing")
            << encodeLines({ header }) << false << "файл кончается после строки 1";
        // A file ending after a valid version is a format error, while one ending after the header
        // line is a read error.
        QTest::newRow("ends after version")
            << encodeLines({ header, "10" }) << true << "файл кончается после строки 2";
        QTest::newRow("count not a number") << encodeLines({ header, "10", "два" }) + row << true
                                            << "строка 3: \"два\" не число строк";
        QTest::newRow("count with trailing blank") << encodeLines({ header, "10", "2 " }) + row
                                                   << true << "строка 3: \"2 \" не число строк";
        QTest::newRow("count 1320")
            << encodeLines({ header, "10", "1320" }) + row << false << range.arg("1320");
        QTest::newRow("count -1") << encodeLines({ header, "10", "-1" }) + row << false
                                  << range.arg("-1");
        // This text is reported with the range message, not the not-a-number one.
        QTest::newRow("count $FFFFFFFF")
            << encodeLines({ header, "10", "$FFFFFFFF" }) + row << false << range.arg("$FFFFFFFF");
        QTest::newRow("count 0") << encodeLines({ header, "10", "0" }) << false << range.arg("0");
        QTest::newRow("count 1") << encodeLines({ header, "10", "1" }) << false << range.arg("1");
    }
    void readErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, format);
        QFETCH(QString, reason);
        Doc d;
        // Three rows with "old" cells, so the checks below can show that nothing changed.
        d.list.setRowCount(3);
        d.setRow(1, { "5", "Скрипт", "", "", "old" });
        d.setRow(2, { "6", "Скрипт", "", "", "old" });
        d.ui.windowTitle = QStringLiteral("Ормелин для Тарвикса /before.orm *");
        const QString p = listFile(QStringLiteral("broken.orm"), bytes);
        // d.load reports failure when a message was added; the list of messages then must hold
        // exactly one.
        QVERIFY(!d.load(p));
        QCOMPARE(d.ui.messages, QStringList { format ? formatError(p) : readError(p) });
        // Every check comes before the list is touched.
        QCOMPARE(d.list.rowCount(), 3);
        QCOMPARE(d.row(2), QStringList({ "6", "Скрипт", "", "", "old" }));
        QCOMPARE(d.ui.windowTitle, QStringLiteral("Ормелин для Тарвикса /before.orm *"));
        // The path is remembered even though the load failed.
        QCOMPARE(d.document.listPath(), p); // remembered all the same
        // The same file read silently says nothing, and the reason is there for whoever asks.
        d.ui.messages.clear();
        QString told;
        // With false as the second argument readListFile shows nothing, and the reason is handed
        // back through the last argument.
        QVERIFY(!d.document.readListFile(p, false, 0, &told));
        QCOMPARE(d.ui.messages, QStringList());
        QCOMPARE(told, reason);
    }

    void unreadablePaths_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        // Each kind of path is refused with a read error, each with its own reason.
        QTest::newRow("missing") << "missing"
                                 << "такого файла нет";
        QTest::newRow("folder") << "folder"
                                << "это папка, а не файл";
        // Opening would wait for a writer forever.
        QTest::newRow("fifo") << "fifo"
                              << "это не обычный файл";
        // 260 bytes is one more than the longest path accepted, kMaxPathBytes.
        QTest::newRow("longer than 259 bytes") << "long"
                                               << "путь к файлу длиннее 259 байт";
    }
    void unreadablePaths()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString p;
        if (kind == "missing") {
            p = path(QStringLiteral("nothing here.orm"));
        } else if (kind == "folder") {
            p = path(QStringLiteral("folder.orm"));
            // A folder under a list's name: opening it as a file must be refused.
            QVERIFY(QDir().mkpath(p));
        } else if (kind == "fifo") {
            p = path(QStringLiteral("pipe.orm"));
            // A FIFO, which the reader must refuse without opening it.
            QVERIFY(mkfifo(QFile::encodeName(p).constData(), 0600) == 0);
        } else {
            // A valid list under a path of 260 bytes that is well below 259 characters.
            Doc src;
            // A good list, so the only thing wrong is the length of the path.
            fillRandom(src.list, 3, 9);
            p = pathOfLength(260);
            QVERIFY(testfiles::writeFile(p, *listfile::encode(src.list)));
        }
        Doc d;
        QVERIFY(!d.load(p));
        QCOMPARE(d.ui.messages, QStringList { readError(p) });
        // A fresh Doc has 2 rows; a refused path leaves it that way.
        QCOMPARE(d.list.rowCount(), 2);
        QString told;
        // listfile::read gives the same reason directly, without going through the document.
        QCOMPARE(listfile::read(p, d.list, 0, &told), listfile::ReadResult::ReadError);
        QCOMPARE(told, reason);
    }

    // Lengths count Windows-1251 bytes, one a letter, whatever the file system's encoding: a
    // Cyrillic path of 259 letters (518 bytes of UTF-8) is as good as a Latin one.
    void pathAtTheLimit_data()
    {
        // Latin letters are one byte in UTF-8 and Cyrillic letters are two, but both are one byte
        // in Windows-1251, which is what the limit counts.
        QTest::addColumn<QChar>("letter");
        QTest::newRow("Latin") << QChar(u'f');
        QTest::newRow("Cyrillic") << QChar(u'ж');
    }
    void pathAtTheLimit()
    {
        QFETCH(QChar, letter);
        Doc a;
        fillRandom(a.list, 4, 11);
        // Exactly kMaxPathBytes, the longest path accepted, so both save and load must succeed.
        const QString p = pathOfLength(kMaxPathBytes, letter);
        QCOMPARE(pathBytes(p), kMaxPathBytes);
        QVERIFY(a.save(p));
        Doc b;
        QVERIFY(b.load(p));
        QCOMPARE(b.row(3), a.row(3));

        // One byte longer: the save is refused before anything is created.
        const QString longer = pathOfLength(kMaxPathBytes + 1, letter);
        QFile::remove(longer);
        QVERIFY(!a.save(longer));
        QCOMPARE(a.ui.messages,
            QStringList { writeError(longer, QStringLiteral("Путь к файлу длиннее 259 байт")) });
        // No file appears at the longer path, even an empty one.
        QVERIFY(!QFileInfo::exists(longer));
        // The test itself copies the valid file there, to show that loading is refused for the
        // path alone.
        QVERIFY(testfiles::writeFile(longer, testfiles::readFile(p)));
        QVERIFY(!b.load(longer));
    }

    void fileEndingEarlyLeavesRemainingCells()
    {
        Doc d;
        // Five rows of "old", one more than the file's count of 4 allows.
        d.list.setRowCount(5);
        for (int r = 1; r < 5; ++r)
            d.setRow(r, { "old", "old", "old", "old", "old" });
        // Count 4 means three entry rows, but the file has only seven lines of cells: row 1
        // complete and two cells of row 2.
        const QString p = listFile(QStringLiteral("short.orm"),
            encodeLines(
                headerLines("4") + QStringList { "1", "Скрипт", "", "", "a", "2", "Скрипт" }));
        QVERIFY(d.load(p)); // not an error
        QCOMPARE(d.list.rowCount(), 4);
        QCOMPARE(d.row(1), QStringList({ "1", "Скрипт", "", "", "a" }));
        // Row 2 gets its first two cells from the file and keeps "old" in the rest; row 3 is not
        // reached at all.
        QCOMPARE(d.row(2), QStringList({ "2", "Скрипт", "old", "old", "old" }));
        QCOMPARE(d.row(3), QStringList({ "old", "old", "old", "old", "old" }));
        // Row 4 lies beyond the new count of 4 and is not shown, yet its cell is kept, not
        // cleared.
        QCOMPARE(d.list.cell(4, ColNumber), QStringLiteral("old")); // hidden, kept
        QCOMPARE(d.ui.windowTitle, QStringLiteral("Ормелин для Тарвикса ") + p);
    }

    void largestCountEndingEarly()
    {
        Doc d;
        // A count of 1319 followed by only two cells is not an error.
        const QString p = listFile(QStringLiteral("1319.orm"),
            encodeLines(headerLines("1319") + QStringList { "3", "Скрипт" }));
        QVERIFY(d.load(p));
        QCOMPARE(d.list.rowCount(), 1319);
        QCOMPARE(d.list.cell(1, ColType), QStringLiteral("Скрипт"));
        // A fresh list has empty cells, so the last row, which the file never reaches, reads
        // empty.
        QCOMPARE(d.list.cell(1318, ColNumber), QString());
    }

    void absurdButReadable()
    {
        // A cell of 4 MB in one line, with a CR every so often.
        QByteArray huge(4 * 1024 * 1024, 'z');
        // 4 MiB with a CR every 4096 bytes gives 1024 CRs, all of them lone since no LF follows.
        for (qsizetype i = 0; i < huge.size(); i += 4096)
            huge[i] = '\r';
        // The header and four cells, then the huge text as the fifth cell, the file column.
        const QString p = listFile(QStringLiteral("huge.orm"),
            encodeLines(headerLines("2") + QStringList { "1", "Скрипт", "", "" }) + huge);
        Doc d;
        QVERIFY(d.load(p));
        // Dropping the 1024 lone CRs leaves the cell exactly 1024 characters shorter than the
        // bytes.
        QCOMPARE(d.list.cell(1, ColFile).size(), huge.size() - 1024);
        QVERIFY(!d.list.cell(1, ColFile).contains(u'\r'));

        // A header line of 4 MB is refused without fuss.
        const QString q
            = listFile(QStringLiteral("hugeheader.orm"), QByteArray(4 * 1024 * 1024, 'x'));
        Doc e;
        QVERIFY(!e.load(q));
        QCOMPARE(e.ui.messages, QStringList { readError(q) });
    }

    // ---- Reading: what a loaded list holds -----------------------------------------------------

    // Loads and appends one after another, some of files that end early and leave earlier
    // cells in place: every cell reads as the plain way of reading the same files gives.
    void loadsAndAppendsAgreeWithAPlainReading()
    {
        // Seeded, so each run performs the same sequence of loads and appends on the same files.
        QRandomGenerator rng(41);
        Doc d;
        ObjectList expected;
        // The header for 1319 is at least as long as the header for any smaller count, so a cut
        // past its length always leaves the actual header whole.
        const QByteArray header = encodeLines(headerLines("1319"));
        for (int round = 0; round < 12; ++round) {
            Doc src;
            // Lists of 2 to 299 rows, each round from its own seed.
            fillRandom(src.list, rng.bounded(2, 300), 100 + round);
            QByteArray bytes = *listfile::encode(src.list);
            // A third of the files are cut at a random byte past the header, usually inside a
            // line.
            if (rng.bounded(3) == 0) // mid-line, past the header
                bytes.truncate(rng.bounded(int(header.size()), int(bytes.size())));
            const QString p = listFile(QStringLiteral("round%1.orm").arg(round), bytes);
            const bool append = rng.bounded(2) == 0;
            // For an append, the expected list keeps its last row and the new rows follow it, so
            // the offset is one less than the current row count.
            loadLineByLine(expected, bytes, append ? expected.rowCount() - 1 : 0);
            d.ui.openChoices.enqueue(p);
            if (append)
                d.document.appendList();
            else
                d.document.loadList();
            QCOMPARE(d.ui.messages, QStringList());

            // Checking kMaxRowCount rows past the visible count also compares the hidden cells
            // that earlier loads left behind beyond the current count.
            const int rows = d.list.rowCount() + listfile::kMaxRowCount;
            QCOMPARE(d.list.rowCount(), expected.rowCount());
            for (int r = 0; r < rows; ++r) {
                for (int c = 0; c < kColumnCount; ++c)
                    QCOMPARE(d.list.cell(r, c), expected.cell(r, c));
            }
        }
    }

    // The bytes are copied as they are read: the caller's may go away at once.
    void bytesReadFromMemoryAreNotReferredTo()
    {
        // Forty rows, so the read has enough data to copy.
        Doc a;
        fillRandom(a.list, 40, 51);
        ObjectList list;
        {
            QByteArray bytes = *listfile::encode(a.list);
            QCOMPARE(listfile::readBytes(bytes, list, 0), listfile::ReadResult::Ok);
            // Overwriting the bytes after the read, and then letting them go out of scope, shows
            // the list kept its own copy of every cell.
            bytes.fill('x');
        }
        for (int r = 1; r < 40; ++r) {
            for (int c = 0; c < kColumnCount; ++c)
                QCOMPARE(list.cell(r, c), a.list.cell(r, c));
        }
    }

    // Cells loaded with a CR inside them are saved without it, like the texts they read as.
    void loadedCellsSaveAsTheyRead()
    {
        const QByteArray head = encodeLines(headerLines("3"));
        // Row 1: "a\rb" reads "ab", a lone CR reads empty, then an empty line, and "\xe0\x98\r"
        // reads "а" followed by U+0098.
        const QByteArray loaded = head
            + "1\r\na\rb\r\n\r\r\n\r\n\xe0\x98\r\r\n"
              "2\n\rc\nw\rh\n\r\n\xff";
        Doc d;
        QVERIFY(d.load(listFile(QStringLiteral("crs.orm"), loaded)));
        QCOMPARE(d.row(1), QStringList({ "1", "ab", "", "", QStringLiteral("а\u0098") }));
        QCOMPARE(d.row(2), QStringList({ "2", "c", "wh", "", "я" }));
        const QString p = path(QStringLiteral("crs saved.orm"));
        QVERIFY(d.save(p));
        // The same texts typed directly into a fresh list must encode to the bytes that the save
        // wrote.
        Doc typed;
        typed.list.setRowCount(3);
        typed.setRow(1, d.row(1));
        typed.setRow(2, d.row(2));
        QCOMPARE(testfiles::readFile(p), *listfile::encode(typed.list));
        // Saved with CRLF after every line and no CR left inside any cell.
        QCOMPARE(testfiles::readFile(p),
            head + "1\r\nab\r\n\r\n\r\n\xe0\x98\r\n2\r\nc\r\nwh\r\n\r\n\xff\r\n");
    }

    void readingLeavesTheFileAlone()
    {
        Doc a;
        fillRandom(a.list, 6, 21);
        const QString p = path(QStringLiteral("untouched.orm"));
        QVERIFY(a.save(p));
        // Read-only, so any attempt to write through it during the load or append would fail.
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::ReadGroup));
        const QByteArray before = testfiles::readFile(p);
        // Kept to prove the reads did not touch the file's timestamp.
        const QDateTime modified = QFileInfo(p).lastModified();
        Doc b;
        // Loading and then appending the same file must read it twice without changing it.
        QVERIFY(b.load(p));
        b.ui.openChoices.enqueue(p);
        b.document.appendList();
        QCOMPARE(testfiles::readFile(p), before);
        QCOMPARE(QFileInfo(p).lastModified(), modified);
        // Write permission for the owner stays off.
        QCOMPARE(QFileInfo(p).permissions() & QFile::WriteOwner, QFile::Permissions());
    }

    // ---- Append list --------------------------------------------------------------------------

    void appendFollowsTheLastRow()
    {
        Doc src;
        src.list.setRowCount(3);
        src.setRow(1, { "20", "Скрипт", "", "", "s20" });
        src.setRow(2, { "21", "Моноширинный шрифт", "6", "8", "m21" });
        const QString p = path(QStringLiteral("two.orm"));
        QVERIFY(src.save(p));

        Doc d;
        d.list.setRowCount(4);
        d.setRow(1, { "1", "Скрипт", "", "", "a" });
        d.setRow(2, { "2", "Скрипт", "", "", "b" });
        // An empty last row is kept: appended rows go after it, not in its place.
        d.setRow(3, {}); // a free last row stays before the appended rows
        d.document.setListPath(QStringLiteral("/mine.orm"));
        d.ui.windowTitle = QStringLiteral("Ормелин для Тарвикса /mine.orm");
        d.ui.openChoices.enqueue(p);
        // An append does not change the remembered path or the window title.
        d.document.appendList();
        QCOMPARE(d.ui.messages, QStringList());
        // 4 rows plus the file's 2 entry rows gives 6.
        QCOMPARE(d.list.rowCount(), 6);
        QCOMPARE(d.row(3), QStringList({ "", "", "", "", "" }));
        QCOMPARE(d.row(4), src.row(1));
        QCOMPARE(d.row(5), src.row(2));
        QCOMPARE(d.ui.windowTitle, QStringLiteral("Ормелин для Тарвикса /mine.orm"));
        QCOMPARE(d.document.listPath(), QStringLiteral("/mine.orm"));
    }

    void appendSmallCounts_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<bool>("refused");
        // A file with count 1 holds no rows to append, and appending it is not an error.
        QTest::newRow("count 1 adds nothing") << "1" << false;
        QTest::newRow("count 0 is refused") << "0" << true;
    }
    void appendSmallCounts()
    {
        QFETCH(QString, count);
        QFETCH(bool, refused);
        // Only the three header lines, nothing after them.
        const QString p
            = listFile(QStringLiteral("count%1.orm").arg(count), encodeLines(headerLines(count)));
        // Each count is tried on the smallest list and on a longer one.
        for (const int rows : { 2, 4 }) {
            Doc d;
            d.list.setRowCount(rows);
            // The last row is filled, so the checks show it was neither moved nor overwritten.
            d.setRow(rows - 1, { "9", "Скрипт", "", "", "last" });
            d.ui.openChoices.enqueue(p);
            d.document.appendList();
            QCOMPARE(d.ui.messages, refused ? QStringList { readError(p) } : QStringList());
            QCOMPARE(d.list.rowCount(), rows);
            QCOMPARE(d.list.cell(rows - 1, ColFile), QStringLiteral("last"));
            // Below the last row, one row (the header's) is the fewest a file may hold.
            QString told;
            // Offset rows - 1 is the append position; there the lower bound is 1 rather than the 2
            // required at offset 0.
            QCOMPARE(d.document.readListFile(p, false, rows - 1, &told), !refused);
            QCOMPARE(told,
                refused ? QStringLiteral("строка 3: число строк 0 вне пределов от 1 до 1319")
                        : QString());
        }
    }

    void appendCancelledDoesNothing()
    {
        Doc d;
        // Cancelled appends and loads show nothing and leave the path and the title as they were.
        d.ui.openChoices.enqueue(std::nullopt);
        d.document.appendList();
        d.ui.openChoices.enqueue(std::nullopt);
        d.document.loadList();
        QCOMPARE(d.ui.messages, QStringList());
        QCOMPARE(d.document.listPath(), QString());
        QCOMPARE(d.ui.windowTitle, initialWindowTitle());
    }

    // ---- Failed saves keep the old file ----------------------------------------------------

    void saveBeyondFileSizeLimitKeepsOldFile()
    {
        Doc old;
        fillRandom(old.list, 3, 31);
        // A subfolder of its own, so the folder listing below can show that no other file was left
        // next to the list.
        const QString p = path(QStringLiteral("keep/list.orm"));
        QVERIFY(QDir().mkpath(QFileInfo(p).path()));
        QVERIFY(old.save(p));
        const QByteArray before = testfiles::readFile(p);

        Doc d;
        // 200 random rows make a file far larger than the 3-row one already saved.
        fillRandom(d.list, 200, 32);
        d.ui.windowTitle = QStringLiteral("Ормелин для Тарвикса /other.orm *");
        d.document.setListPath(QStringLiteral("/other.orm"));
        {
            // The limit allows the old file's size plus 100 bytes, too little for the new list.
            FileSizeLimit limit(before.size() + 100); // room for the old list, not the new one
            QVERIFY(limit.ok());
            // Destroying the limit at the end of this block restores the old limit before any
            // later file is written.
            QVERIFY(!d.save(p));
        }
        // The system's own words say why.
        QCOMPARE(d.ui.messages.size(), 1);
        QVERIFY2(
            d.ui.messages[0].startsWith(writeError(p, QString())), qPrintable(d.ui.messages[0]));
        QVERIFY(d.ui.messages[0].size() > writeError(p, QString()).size());
        // The old file keeps its bytes, and no temporary or partial file stays in the folder.
        QCOMPARE(testfiles::readFile(p), before);
        QCOMPARE(QDir(QFileInfo(p).path()).entryList(QDir::Files), QStringList { "list.orm" });
        // A failed save leaves the changed mark and the old remembered path.
        QCOMPARE(d.ui.windowTitle, QStringLiteral("Ормелин для Тарвикса /other.orm *"));
        QCOMPARE(d.document.listPath(), QStringLiteral("/other.orm"));
    }

    void saveIntoVanishedFolder()
    {
        QString gone = path(QStringLiteral("gone"));
        // The folder is created and then removed, so the list's folder no longer exists.
        QVERIFY(QDir().mkpath(gone));
        QVERIFY(QDir(gone).removeRecursively());
        const QString p = gone + QStringLiteral("/list.orm");
        Doc d;
        QVERIFY(!d.save(p));
        QCOMPARE(d.ui.messages.size(), 1);
        QVERIFY(d.ui.messages[0].startsWith(writeError(p, QString())));
        QVERIFY(d.ui.messages[0].size() > writeError(p, QString()).size());
        // The title stays as it was at start.
        QCOMPARE(d.ui.windowTitle, initialWindowTitle());
    }

    // The reason names the row and the character, or the number of rows.
    void unwritableCellsKeepOldFile_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("reason");
        const QString noForm = QStringLiteral("нельзя записать в кодировке Windows-1251");
        const QString breaks = QStringLiteral("разорвал бы строку файла");
        // The reason names the row, the character itself and its code point.
        QTest::newRow("chinese file name") << 1 << QStringLiteral("/картинки/图片.jpg")
                                           << "Строка 1: символ \"图\" (U+56FE) " + noForm;
        QTest::newRow("greek") << 2 << QStringLiteral("αβγ")
                               << "Строка 2: символ \"α\" (U+03B1) " + noForm;
        QTest::newRow("umlaut in a folder") << 7 << QStringLiteral("/home/Müller/a.bmp")
                                            << "Строка 7: символ \"ü\" (U+00FC) " + noForm;
        // A character outside the basic plane is named by its full code point, U+1F600, not by its
        // two surrogates.
        QTest::newRow("beyond the basic plane")
            << 3 << QStringLiteral("a😀") << "Строка 3: символ \"😀\" (U+1F600) " + noForm;
        // A lone surrogate has no character to show, so the reason gives only its code.
        QTest::newRow("lone surrogate")
            << 4 << QString(QChar(0xD800)) << "Строка 4: символ U+D800 " + noForm;
        // LF, CR and 0x1A can be encoded, but they would split or end a line of the file, so they
        // are refused with their own reason.
        QTest::newRow("line feed")
            << 1 << QStringLiteral("a\nb") << "Строка 1: символ U+000A " + breaks;
        QTest::newRow("carriage return")
            << 2 << QStringLiteral("a\rb") << "Строка 2: символ U+000D " + breaks;
        QTest::newRow("end of file byte")
            << 1 << QStringLiteral("a\x1a") << "Строка 1: символ U+001A " + breaks;
        // Row 1319 needs 1320 rows; the reason counts 1319 rows without the header's row, and that
        // is more than the 1318 a file may hold.
        QTest::newRow("too many rows")
            << 1319 << QStringLiteral("x")
            << QStringLiteral("Строк в списке: 1319, а в файле списка их может быть не более 1318");
    }
    void unwritableCellsKeepOldFile()
    {
        QFETCH(int, row);
        QFETCH(QString, cell);
        QFETCH(QString, reason);
        // An old file that is not even a list: a refused save must leave it as it was.
        const QString p = listFile(QStringLiteral("precious.orm"), QByteArray("old list\r\n"));
        Doc d;
        // At least 8 rows, and enough so that `row` exists.
        d.list.setRowCount(std::max(8, row + 1));
        d.list.setCell(row, ColFile, cell);
        QVERIFY(!d.save(p));
        QCOMPARE(d.ui.messages, QStringList { writeError(p, reason) });
        QCOMPARE(testfiles::readFile(p), QByteArray("old list\r\n"));
        QString encodeReason;
        // encode alone refuses the list and gives the same reason the message carried.
        QVERIFY(!listfile::encode(d.list, &encodeReason));
        QCOMPARE(encodeReason, reason);
    }

    // ---- Settings file ----------------------------------------------------------------------

    void startWithoutSettings()
    {
        // An empty current folder has no ormelin.ini.
        QTemporaryDir empty;
        QVERIFY(QDir::setCurrent(empty.path()));
        Doc d;
        // A missing settings file is silent and leaves the two-row empty list and the initial
        // title.
        d.document.readSettingsFile();
        QCOMPARE(d.ui.windowTitle, initialWindowTitle());
        QCOMPARE(d.list.rowCount(), 2);
        QCOMPARE(d.row(1), QStringList({ "", "", "", "", "" }));
        QCOMPARE(d.document.listPath(), QString());
        QCOMPARE(d.ui.messages, QStringList());
    }

    void startWithSettings_data()
    {
        // The settings file holds the list's path on its first line.
        QTest::addColumn<QByteArray>("ini"); // "%1" stands for the list's path
        QTest::addColumn<bool>("loads");
        QTest::addColumn<QString>("remembered");
        QTest::newRow("path") << QByteArray("%1\r\n") << true << "%1";
        QTest::newRow("path without line end") << QByteArray("%1") << true << "%1";
        QTest::newRow("further lines ignored") << QByteArray("%1\r\nother\r\n") << true << "%1";
        // An empty file or an empty first line means no list is loaded and no path is remembered.
        QTest::newRow("empty file") << QByteArray() << false << "";
        QTest::newRow("empty line") << QByteArray("\r\n") << false << "";
        // A missing file is still remembered, and the title shows it, but the load fails silently.
        QTest::newRow("missing list") << QByteArray("nothing.orm\r\n") << false << "nothing.orm";
        // The settings file itself is readable, but it is not a list, so the read fails silently.
        QTest::newRow("not a list") << QByteArray("ormelin.ini\r\n") << false << "ormelin.ini";
    }
    void startWithSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, loads);
        QFETCH(QString, remembered);
        QTemporaryDir here;
        QVERIFY(QDir::setCurrent(here.path()));
        Doc src;
        fillRandom(src.list, 4, 41);
        // A Cyrillic name, so the path in the settings file has to be Windows-1251.
        const QString listPath = here.filePath(QStringLiteral("список.orm"));
        QVERIFY(src.save(listPath));
        // The path is put into the settings file as Windows-1251 bytes.
        const QByteArray encodedList = *toCp1251(listPath);
        QVERIFY(
            testfiles::writeFile(QStringLiteral("ormelin.ini"), ini.replace("%1", encodedList)));
        // Expectations name the full path where the data name "%1".
        remembered.replace(QStringLiteral("%1"), listPath);

        Doc d;
        d.document.readSettingsFile();
        QCOMPARE(d.ui.messages, QStringList());
        QCOMPARE(d.document.listPath(), remembered);
        QCOMPARE(d.ui.windowTitle, QStringLiteral("Ормелин для Тарвикса ") + remembered);
        // A successful load gives the saved list's 4 rows; otherwise the default 2 stay.
        QCOMPARE(d.list.rowCount(), loads ? 4 : 2);
        if (loads)
            QCOMPARE(d.row(3), src.row(3));
    }

    void settingsPathTooLong()
    {
        QTemporaryDir here;
        QVERIFY(QDir::setCurrent(here.path()));
        Doc src;
        fillRandom(src.list, 3, 42);
        // 260 bytes, one past the limit, although the file there is a good list.
        const QString listPath = pathOfLength(260);
        QVERIFY(testfiles::writeFile(listPath, *listfile::encode(src.list)));
        QVERIFY(testfiles::writeFile(QStringLiteral("ormelin.ini"), *toCp1251(listPath)));
        Doc d;
        d.document.readSettingsFile();
        // A path from the settings file that is too long is not loaded and nothing is reported.
        QCOMPARE(d.list.rowCount(), 2); // refused, silently
        QCOMPARE(d.ui.messages, QStringList());
    }

    void settingsWrittenInTheCurrentFolder()
    {
        QTemporaryDir first;
        QTemporaryDir second;
        Doc d;
        d.document.setListPath(QStringLiteral("/списки/главный.orm"));
        // The settings file goes into the folder that is current when writeSettingsFile is called,
        // not into the one at start.
        QVERIFY(QDir::setCurrent(first.path()));
        d.document.writeSettingsFile();
        QVERIFY(QDir::setCurrent(second.path()));
        d.document.setListPath(QStringLiteral("/b.orm"));
        d.document.writeSettingsFile();
        // The path followed by CRLF, in Windows-1251.
        QCOMPARE(testfiles::readFile(first.filePath("ormelin.ini")),
            *toCp1251(u"/списки/главный.orm\r\n"));
        QCOMPARE(testfiles::readFile(second.filePath("ormelin.ini")), QByteArray("/b.orm\r\n"));
        // Only the settings file is in the folder, with no temporary file left next to it.
        QCOMPARE(QDir(first.path()).entryList(QDir::Files), QStringList { "ormelin.ini" });
    }

    void settingsAfterClearListHoldAnEmptyLine()
    {
        QTemporaryDir here;
        QVERIFY(QDir::setCurrent(here.path()));
        Doc d;
        // The editor shares the document and the operator, so clearing the list goes through the
        // same document.
        ListEditor editor(d.list, d.document, d.ui);
        d.document.setListPath(QStringLiteral("/a.orm"));
        // The answer to the question clearList asks before deleting.
        d.ui.answers.enqueue(true);
        editor.clearList();
        // After the clear the list is unchanged, so closing asks nothing, and the settings file is
        // written with an empty line because clearing drops the path.
        d.document.saveOnClose(); // unchanged: nothing asked
        QCOMPARE(d.ui.questions, QStringList { "Удалить все записи из списка?" });
        QCOMPARE(testfiles::readFile(QStringLiteral("ormelin.ini")), QByteArray("\r\n"));
    }

    // A path the settings file cannot hold is never replaced by the one before: the next start
    // shows an empty list rather than an older, different one.
    void unwritableSettingsHoldAnEmptyLine_data()
    {
        QTest::addColumn<QString>("listPath");
        // Characters outside Windows-1251, or an LF, cannot be written as one line of the settings
        // file.
        QTest::newRow("chinese") << QStringLiteral("/列表.orm");
        QTest::newRow("umlaut in a folder") << QStringLiteral("/home/Müller/список.orm");
        QTest::newRow("line feed") << QStringLiteral("/a\nb.orm");
    }
    void unwritableSettingsHoldAnEmptyLine()
    {
        QFETCH(QString, listPath);
        QTemporaryDir here;
        QVERIFY(QDir::setCurrent(here.path()));
        // The old path that must not survive the failed write.
        QVERIFY(testfiles::writeFile(QStringLiteral("ormelin.ini"), "/old.orm\r\n"));
        // writeSettings returns false and still overwrites the file, with an empty line.
        QVERIFY(!listfile::writeSettings(listPath));
        QCOMPARE(testfiles::readFile(QStringLiteral("ormelin.ini")), QByteArray("\r\n"));
        Doc d;
        d.document.readSettingsFile();
        // The next start therefore remembers no path and shows the default list.
        QCOMPARE(d.document.listPath(), QString());
        QCOMPARE(d.list.rowCount(), 2);
    }

    // ---- Shutdown ---------------------------------------------------------------------------

    void saveOnClose_data()
    {
        QTest::addColumn<bool>("changed");
        // Answers queued for the question of whether to save.
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("dismissed"); // the question left unanswered
        // Whether the save dialog is confirmed, when the answer is yes.
        QTest::addColumn<bool>("dialogOk");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("cell"); // put into row 2 before closing
        QTest::addColumn<bool>("closes");
        QTest::newRow("unchanged")
            << false << QList<bool> {} << false << false << false << "" << true;
        // Answering no closes without saving the list, and the settings file is still written.
        QTest::newRow("changed, no")
            << true << QList<bool> { false } << false << false << false << "" << true;
        // Cancelling the save dialog after a yes still closes.
        QTest::newRow("changed, yes, cancelled")
            << true << QList<bool> { true } << false << false << false << "" << true;
        // Closing the box without an answer calls the close off, and nothing is written.
        QTest::newRow("changed, dismissed")
            << true << QList<bool> {} << true << false << false << "" << false;
        QTest::newRow("changed, yes, saved")
            << true << QList<bool> { true } << false << true << true << "" << true;
        // The list stays, and so does the settings file: it must not name a file never written.
        QTest::newRow("changed, yes, cell without a form")
            << true << QList<bool> { true } << false << true << false << "/home/Müller/a.bmp"
            << false;
        // Answering no does not try to encode, so the same cell does not stop the close.
        QTest::newRow("changed, no, cell without a form")
            << true << QList<bool> { false } << false << false << false << "/home/Müller/a.bmp"
            << true;
    }
    void saveOnClose()
    {
        QFETCH(bool, changed);
        QFETCH(QList<bool>, answers);
        QFETCH(bool, dismissed);
        QFETCH(bool, dialogOk);
        QFETCH(bool, saved);
        QFETCH(QString, cell);
        QFETCH(bool, closes);
        QTemporaryDir here;
        QVERIFY(QDir::setCurrent(here.path()));
        Doc d;
        // Three rows; the file cell of row 2 can be set to a text that cannot be encoded.
        fillRandom(d.list, 3, 51);
        if (!cell.isEmpty())
            d.list.setCell(2, ColFile, cell);
        const QString row2 = d.list.cell(2, ColFile);
        const QString listPath = here.filePath(QStringLiteral("close.orm"));
        d.document.setListPath(listPath);
        // A trailing " *" in the title marks the list as changed, and that is what saveOnClose
        // checks.
        d.ui.windowTitle = windowTitleFor(listPath) + (changed ? " *" : "");
        for (bool a : answers)
            d.ui.answers.enqueue(a);
        d.ui.dismissNext = dismissed;
        // The save dialog is queued only when the first answer is yes, since only then is it
        // opened.
        if (!answers.isEmpty() && answers.first())
            d.ui.saveChoices.enqueue(dialogOk ? std::optional<QString>(listPath) : std::nullopt);

        // The return tells whether the application may close.
        QCOMPARE(d.document.saveOnClose(), closes);

        QCOMPARE(d.ui.questions,
            changed ? QStringList { "Сохранить измененный список в файле?" } : QStringList());
        // The dialog is offered the remembered path.
        if (!answers.isEmpty() && answers.first())
            QCOMPARE(d.ui.saveSuggestions, QStringList { listPath });
        QCOMPARE(QFileInfo::exists(listPath), saved);
        // The settings file is written exactly when closing goes ahead, so it can never name a
        // list file that was never written.
        QCOMPARE(QFileInfo::exists(QStringLiteral("ormelin.ini")), closes);
        if (closes) {
            QCOMPARE(
                testfiles::readFile(QStringLiteral("ormelin.ini")), *toCp1251(listPath + "\r\n"));
        } else {
            // A dismissed question adds no message; a failed save adds one.
            QCOMPARE(d.ui.messages.size(), dismissed ? 0 : 1);
            QCOMPARE(d.list.cell(2, ColFile), row2);
            QCOMPARE(d.document.listPath(), listPath);
            // The changed mark stays when the close is called off.
            QVERIFY(isChanged(d.ui));
        }
    }

    // With nobody to answer, a changed list goes to a file of its own, whatever it holds, and
    // the next start says where.
    void closeUnattended_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("cell"); // put into row 2
        // ".orm" when the list can be saved as a list file; ".txt" when it can only be kept as
        // UTF-8 text.
        QTest::addColumn<QString>("extension"); // of the file kept; empty for none
        QTest::newRow("unchanged") << false << 4 << ""
                                   << "";
        QTest::newRow("changed") << true << 4 << ""
                                 << ".orm";
        QTest::newRow("cell without a form") << true << 4 << "/home/Müller/a.bmp"
                                             << ".txt";
        QTest::newRow("line feed in a cell") << true << 4 << "a\nb"
                                             << ".txt";
        // 1400 rows are more than a list file may hold, so the list is kept as text.
        QTest::newRow("too many rows") << true << 1400 << ""
                                       << ".txt";
    }
    void closeUnattended()
    {
        QFETCH(bool, changed);
        QFETCH(int, rows);
        QFETCH(QString, cell);
        QFETCH(QString, extension);
        QTemporaryDir here;
        QVERIFY(QDir::setCurrent(here.path()));
        // A folder that does not exist yet; closeUnattended has to create it.
        const QString folder = here.filePath(QStringLiteral("данные/ормелин"));
        Doc d;
        fillRandom(d.list, rows, 52);
        if (!cell.isEmpty())
            d.list.setCell(2, ColFile, cell);
        d.document.setListPath(QStringLiteral("/old.orm"));
        // The changed mark decides whether anything is kept.
        d.ui.windowTitle = windowTitleFor(QStringLiteral("/old.orm")) + (changed ? " *" : "");

        const ListDocument::UnattendedClose outcome = d.document.closeUnattended(folder);
        // Unattended, nothing is asked and nothing is shown.
        QCOMPARE(d.ui.questions, QStringList());
        QCOMPARE(d.ui.messages, QStringList());
        QCOMPARE(outcome.failure, QString());
        // The settings file keeps the old path, not the kept file.
        QCOMPARE(testfiles::readFile(QStringLiteral("ormelin.ini")), QByteArray("/old.orm\r\n"));
        QCOMPARE(outcome.keptIn.isEmpty(), extension.isEmpty());
        QVERIFY(extension.isEmpty() || outcome.keptIn.endsWith(extension));

        Doc next;
        // The next start reports the kept file once, as a status line, and returns the same text.
        const std::optional<QString> notice = next.document.reportKeptList(folder);
        if (extension.isEmpty()) {
            QCOMPARE(next.ui.statuses, QStringList());
            QVERIFY(!notice);
            return;
        }
        QCOMPARE(notice.value_or(QString()), next.ui.status());
        // The kept file lies directly in the given folder.
        QCOMPARE(QFileInfo(outcome.keptIn).path(), folder);
        QCOMPARE(next.ui.statuses,
            QStringList {
                "Список, не сохраненный при прошлом закрытии, записан в файл " + outcome.keptIn });
        // Said once.
        Doc third;
        third.document.reportKeptList(folder);
        QCOMPARE(third.ui.statuses, QStringList());

        // Every cell is there: a list file to load, or the same lines in UTF-8.
        if (extension == QLatin1String(".orm")) {
            // A kept .orm file loads like any list file.
            QVERIFY(next.load(outcome.keptIn));
            for (int r = 1; r < rows; ++r)
                QCOMPARE(next.row(r), d.row(r));
        } else {
            // Split at CRLF only, so an LF inside a cell stays inside its line and the line count
            // holds.
            const QStringList lines = QString::fromUtf8(testfiles::readFile(outcome.keptIn))
                                          .split(QStringLiteral("\r\n"));
            // Three header lines, five per entry row, and one empty element after the final CRLF:
            // with rows 4 that is 3 + 15 + 1 = 19.
            QCOMPARE(lines.size(), 3 + (rows - 1) * kColumnCount + 1);
            // The third line holds the full row count, 1400 in the "too many rows" case.
            QCOMPARE(lines[2], QString::number(rows));
            for (int r = 1; r < rows; ++r)
                QCOMPARE(lines.mid(3 + (r - 1) * kColumnCount, kColumnCount), d.row(r));
        }
    }

    void closeUnattendedWhereNothingCanBeWritten()
    {
        QTemporaryDir here;
        QVERIFY(QDir::setCurrent(here.path()));
        // A plain file where a folder would have to be created, so nothing can be written below
        // it.
        QVERIFY(testfiles::writeFile(QStringLiteral("a file"), "x"));
        Doc d;
        fillRandom(d.list, 3, 53);
        // An empty remembered path, with the list marked as changed.
        d.ui.windowTitle = windowTitleFor(QString()) + " *";
        const ListDocument::UnattendedClose outcome
            = d.document.closeUnattended(here.filePath(QStringLiteral("a file/below")));
        QCOMPARE(outcome.keptIn, QString());
        // Nothing kept, and the failure has a reason.
        QVERIFY(!outcome.failure.isEmpty());
        // The settings file still gets an empty line rather than an old path.
        QCOMPARE(testfiles::readFile(QStringLiteral("ormelin.ini")), QByteArray("\r\n"));
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestListFile)
#include "tst_listfile.moc"
