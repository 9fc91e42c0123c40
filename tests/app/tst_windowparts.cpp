// The window's own small parts, without a window: the failure box text, the anchors, the gauge,
// the picture previews, the contrast rule, the labels before fields, what a dropped file is taken
// for, where the window goes on the screen.
#include "app/accessibility.h"
#include "app/anchors.h"
#include "app/failurebox.h"
#include "app/fieldlabel.h"
#include "app/gauge.h"
#include "app/picturepreview.h"
#include "app/previewsanddrops.h"
#include "app/windowplacement.h"
#include "objlist/objectlist.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

using namespace ormelin;

// Declared so QMargins can be a data column in the placement rows below; QRect, QSize and QColor
// columns need no declaration.
Q_DECLARE_METATYPE(QMargins)

class TestWindowParts : public QObject
{
    Q_OBJECT
private slots:
    void failureBoxText_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        // The rows expect a full stop only when the text's last character sorts after '.': space,
        // '!', ')' and ',' come before it and are kept as they are, while '/', a digit and a
        // Cyrillic letter come after it and get one.
        QTest::newRow("plain") << "Stream read error"
                               << "Stream read error.";
        QTest::newRow("full stop kept") << "Specified device not found (COM9)."
                                        << "Specified device not found (COM9).";
        QTest::newRow("bracket sorts before") << "Read error (5), Input/output error)"
                                              << "Read error (5), Input/output error)";
        QTest::newRow("blank") << "text "
                               << "text ";
        QTest::newRow("exclamation") << "Stop!"
                                     << "Stop!";
        QTest::newRow("comma sorts before") << "a,"
                                            << "a,";
        QTest::newRow("slash sorts after") << "a/"
                                           << "a/.";
        QTest::newRow("digit") << "Error 5"
                               << "Error 5.";
        QTest::newRow("cyrillic") << "Ошибка"
                                  << "Ошибка.";
    }
    void failureBoxText()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        QCOMPARE(ormelin::failureBoxText(failure), shown);
    }

    void anchors_data()
    {
        QTest::addColumn<int>("anchors");
        QTest::addColumn<QRect>("expected");
        // The control's rectangle in the designed client area; every row starts from it.
        const QRect design(100, 200, 50, 20);
        // The client grows by 40 x 30.
        QTest::newRow("left top stays") << int(Anchor::Left | Anchor::Top) << design;
        // Only the right edge is anchored, so the control keeps its size and moves by the 40 the
        // client grew: x 100 + 40 = 140.
        QTest::newRow("right top moves right")
            << int(Anchor::Top | Anchor::Right) << QRect(140, 200, 50, 20);
        // Anchored left and right, the width takes the growth: 50 + 40 = 90. Top and bottom
        // stretch the same way: 20 + 30 = 50.
        QTest::newRow("left right stretches")
            << int(Anchor::Left | Anchor::Top | Anchor::Right) << QRect(100, 200, 90, 20);
        QTest::newRow("all four stretch both ways")
            << int(Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom)
            << QRect(100, 200, 90, 50);
        // Bottom without top moves down by the 30 the client grew: y 200 + 30 = 230.
        QTest::newRow("left bottom moves down")
            << int(Anchor::Left | Anchor::Bottom) << QRect(100, 230, 50, 20);
        QTest::newRow("right bottom moves both")
            << int(Anchor::Right | Anchor::Bottom) << QRect(140, 230, 50, 20);
    }
    void anchors()
    {
        QFETCH(int, anchors);
        QFETCH(QRect, expected);
        // The arguments are the designed rectangle, its anchors, the client size it was designed
        // for and the client size now; here 500 x 400 grows to 540 x 430.
        const QRect got = AnchorLayout::arrange(
            QRect(100, 200, 50, 20), Anchors::fromInt(anchors), QSize(500, 400), QSize(540, 430));
        QCOMPARE(got, expected);
    }

    void anchorsNeverNegative()
    {
        // The client shrinks by 400 x 300, so a fully anchored 50 x 20 control would get a width
        // of 50 - 400 = -350. The test expects a size of 0, not a negative one.
        const QRect got = AnchorLayout::arrange(QRect(0, 0, 50, 20),
            Anchor::Left | Anchor::Right | Anchor::Top | Anchor::Bottom, QSize(500, 400),
            QSize(100, 100));
        QCOMPARE(got.width(), 0);
        QCOMPARE(got.height(), 0);
    }

    void labelBeforeField_data()
    {
        QTest::addColumn<int>("textWidth");
        QTest::addColumn<QRect>("placed");
        // Designed at 40, its field at 136, so it must end by 130; it may go as far left as 8.
        QTest::newRow("fits where designed") << 80 << QRect(40, 128, 80, 16);
        // 40 + 90 = 130, which is the field's left edge 136 minus the gap of 6, so the label still
        // fits without moving.
        QTest::newRow("ends just before the gap") << 90 << QRect(40, 128, 90, 16);
        // 40 + 98 = 138 runs past 130, so the label moves left to 130 - 98 = 32 and keeps its full
        // width.
        QTest::newRow("moved left just enough") << 98 << QRect(32, 128, 98, 16);
        // 130 - 130 = 0 is left of the limit 8, so the label stops at 8 and is cut to 130 - 8 =
        // 122.
        QTest::newRow("at the limit, and cut") << 130 << QRect(8, 128, 122, 16);
    }
    void labelBeforeField()
    {
        QFETCH(int, textWidth);
        QFETCH(QRect, placed);
        // The rows' numbers assume this gap of 6, so they fail at this line first if the constant
        // changes.
        QCOMPARE(kLabelGap, 6);
        QCOMPARE(ormelin::labelBeforeField(QPoint(40, 128), QSize(textWidth, 16), 136, 8), placed);
    }

    // Too narrow for its text, a label shows it cut and whole in its tooltip; its text, which
    // names its field for a screen reader, stays whole.
    void fieldLabelCut()
    {
        FieldLabel label(QStringLiteral("Высота символа:"));
        // At its size hint the whole text fits, so the label must not report itself as cut and
        // must show no tooltip.
        label.resize(label.sizeHint());
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        // Sends the same event a hover would, so the test does not depend on moving the mouse.
        const auto hover = [&] {
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), label.mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(&label, &help);
        };
        QVERIFY(!label.isCut());
        hover();
        QTRY_VERIFY(!QToolTip::isVisible());
        // The uncut rendering is kept so it can be compared with the cut one below.
        const QImage whole = label.grab().toImage();

        // Half the width of the size hint is too narrow for the text.
        label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
        QVERIFY(label.isCut());
        hover();
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Высота символа:"));
        QCOMPARE(label.text(), QStringLiteral("Высота символа:"));
        // Drawn cut with "…", not clipped where the room ends.
        const QImage cut = label.grab().toImage();
        // If the label were only clipped, its pixels would match the same area of the whole
        // rendering. An ellipsis makes them differ.
        QVERIFY(cut != whole.copy(cut.rect()));
    }

    void gaugePercent_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << 3 << 0 << "0%";
        // The percentage is truncated, not rounded: 1 of 3 is 33.3 and gives 33, and 2 of 3 is
        // 66.7 and gives 66, not 67.
        QTest::newRow("one third truncated") << 3 << 1 << "33%";
        QTest::newRow("two thirds truncated") << 3 << 2 << "66%";
        QTest::newRow("done") << 3 << 3 << "100%";
        // A maximum of 0 must give 0% rather than a division by zero.
        QTest::newRow("no maximum") << 0 << 0 << "0%";
        // 1318 / 1319 is 99.92, which truncates to 99. The gauge shows 100% only when the work is
        // complete.
        QTest::newRow("large") << 1319 << 1318 << "99%";
    }
    void gaugePercent()
    {
        QFETCH(int, maximum);
        QFETCH(int, progress);
        QFETCH(QString, text);
        ProgressGauge g;
        g.setMaximum(maximum);
        g.setProgress(progress);
        QCOMPARE(g.text(), text);
    }

    void gaugeDrawsMaroonBarOnWhite()
    {
        ProgressGauge g;
        g.resize(200, 20);
        // At 1 of 2 the bar covers the left half of the 200 pixels, so x 10 falls inside the bar
        // and x 190 lies on the empty white part.
        g.setMaximum(2);
        g.setProgress(1);
        const QImage image = g.grab().toImage();
        QCOMPARE(image.pixelColor(10, 3), ProgressGauge::kBarColour);
        QCOMPARE(image.pixelColor(190, 3), QColor(Qt::white));
    }

    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // Black comes first here and white comes first in the grey row. The expected ratios are at
        // least 1 either way, so the argument order must not matter.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("the same") << QColor(0x80, 0x80, 0x80) << QColor(0x80, 0x80, 0x80) << 1.0;
        // WCAG's example of a grey that just passes 4.5 : 1, given the other way round.
        QTest::newRow("white under #767676")
            << QColor(Qt::white) << QColor(0x76, 0x76, 0x76) << 4.54;
    }
    void contrastRatio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // The tolerance of 0.01 lets the grey row round 4.54 from its exact value.
        QVERIFY(qAbs(ormelin::contrastRatio(a, b) - ratio) < 0.01);
    }

    // Darkened on a light background and lightened on a dark one, no further than needed.
    void withContrast_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("background");
        QTest::newRow("light window") << QColor(0xbe, 0xbe, 0xbe) << QColor(0xef, 0xef, 0xef);
        QTest::newRow("dark window") << QColor(0x5a, 0x5a, 0x5a) << QColor(0x2b, 0x2b, 0x2b);
        QTest::newRow("already readable") << QColor(0x40, 0x40, 0x40) << QColor(Qt::white);
    }
    void withContrast()
    {
        QFETCH(QColor, colour);
        QFETCH(QColor, background);
        // The colour must be moved to reach at least 3.0 : 1 against the background. Staying below
        // 3.1 shows that it was moved no further than needed.
        const QColor got = ormelin::withContrast(colour, background, 3.0);
        QVERIFY(ormelin::contrastRatio(got, background) >= 3.0);
        // A colour that already reaches the ratio, such as 0x40 grey on white, must come back
        // unchanged.
        if (ormelin::contrastRatio(colour, background) >= 3.0)
            QCOMPARE(got, colour);
        else
            QVERIFY(ormelin::contrastRatio(got, background) < 3.1);
    }

    // The preview runs the upload's steps and says what the upload would: the payload's size,
    // or its failure text.
    void picturePreview_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("type");
        // %3 stands for the file's size in bytes, for the rows where the JPEG payload is the file
        // itself.
        QTest::addColumn<QString>("text"); // %1 is the file's path, %2 its absolute path
        QTest::addColumn<QSize>("shown");
        QTest::newRow("bitmap") << "small.bmp" << int(TypeBitmap) << "4 × 3, 24 байт"
                                << QSize(320, 240);
        QTest::newRow("large bitmap shrinks")
            << "large.bmp" << int(TypeBitmap) << "640 × 200, 256000 байт" << QSize(320, 100);
        // An 8 x 8 picture fits the 320 x 240 box as 240 x 240, which is what scaled() with
        // KeepAspectRatio gives.
        QTest::newRow("JPEG sends the file")
            << "photo.jpg" << int(TypeJpeg) << "8 × 8, %3 байт"
            << QSize(320, 320).scaled(320, 240, Qt::KeepAspectRatio);
        // For the JPEG type, a bitmap file is sent as its own bytes and reports the file's size,
        // not a payload built from its pixels.
        QTest::newRow("bitmap as a JPEG object is sent as its bytes")
            << "small.bmp" << int(TypeJpeg) << "4 × 3, %3 байт" << QSize(320, 240);
        // Failure rows carry the failure text and an empty image instead of an empty result.
        QTest::newRow("JPEG as a bitmap object")
            << "photo.jpg" << int(TypeBitmap) << "Can only modify an image if it contains a bitmap."
            << QSize(0, 0);
        QTest::newRow("unknown extension")
            << "p.png" << int(TypeBitmap) << "Ошибка чтения изображения %1" << QSize(0, 0);
        QTest::newRow("not a bitmap")
            << "bad.bmp" << int(TypeBitmap) << "Ошибка чтения изображения %1" << QSize(0, 0);
        QTest::newRow("empty bitmap")
            << "empty.bmp" << int(TypeBitmap) << "Ошибка чтения изображения %1" << QSize(0, 0);
        // The missing-file text uses the absolute path, while the unreadable-picture texts use the
        // path exactly as given.
        QTest::newRow("missing file")
            << "missing.bmp" << int(TypeBitmap) << "Cannot open file %2." << QSize(0, 0);
        QTest::newRow("folder given as a JPEG")
            << "folder.jpg" << int(TypeJpeg) << "Cannot open file %2." << QSize(0, 0);
    }
    void picturePreview()
    {
        QFETCH(QString, file);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(QSize, shown);
        QTemporaryDir dir;
        QImage small(4, 3, QImage::Format_RGB888);
        small.fill(QColor(7, 7, 7));
        QVERIFY(small.save(dir.filePath("small.bmp"), "BMP"));
        QImage large(640, 200, QImage::Format_RGB888);
        large.fill(Qt::blue);
        QVERIFY(large.save(dir.filePath("large.bmp"), "BMP"));
        QImage photo(8, 8, QImage::Format_RGB888);
        photo.fill(Qt::red);
        QVERIFY(photo.save(dir.filePath("photo.jpg"), "JPEG"));
        QVERIFY(photo.save(dir.filePath("p.png"), "PNG"));
        QFile bad(dir.filePath("bad.bmp"));
        // A non-empty file that is not a bitmap; empty.bmp below covers the zero-byte case
        // separately.
        QVERIFY(bad.open(QIODevice::WriteOnly) && bad.write("XX not a bitmap at all") > 0);
        bad.close();
        QFile empty(dir.filePath("empty.bmp"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // A folder named like a JPEG, to show that opening the path fails even though its
        // extension matches.
        QVERIFY(QDir(dir.path()).mkdir("folder.jpg"));

        const QString path = dir.filePath(file);
        PicturePreviewer previewer;
        const std::optional<PicturePreview> preview = previewer.preview(type, path);
        // Every row expects a value here, including the failure rows.
        QVERIFY(preview);
        // %3 is replaced after %1 and %2, so neither path can contain a %3 that would be replaced
        // by accident.
        text.replace("%1", path)
            .replace("%2", QFileInfo(path).absoluteFilePath())
            .replace("%3", QString::number(QFileInfo(path).size()));
        QCOMPARE(preview->text, text);
        QCOMPARE(preview->image.size(), shown);
        if (file == QLatin1String("small.bmp") && type == TypeBitmap)
            QCOMPARE(preview->image.pixelColor(319, 239), QColor(0, 0, 0)); // 7 is cut off
        // The 640 x 200 bitmap is halved to 320 x 100, and a point inside it must keep the fill
        // colour.
        if (file == QLatin1String("large.bmp"))
            QCOMPARE(preview->image.pixelColor(160, 50), QColor(0, 0, 255));
        const QString html = PicturePreviewer::toolTipHtml(*preview);
        // The tooltip embeds a PNG only when the preview has an image, and it always contains the
        // escaped text.
        QCOMPARE(html.contains(QLatin1String("data:image/png;base64,")), !shown.isEmpty());
        QVERIFY(html.contains(preview->text.toHtmlEscaped()));
    }

    void previewFit_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("shown");
        // The box is 320 x 240: 100 x 480 is limited by its height, so the factor is 0.5 and the
        // result is 50 x 240.
        QTest::newRow("tall shrinks to the height") << QSize(100, 480) << QSize(50, 240);
        // The factor is 320 / 1000 = 0.32, so the height of 10 becomes 3.2 and ends up as 3.
        QTest::newRow("wide shrinks to the width") << QSize(1000, 10) << QSize(320, 3);
        // Growth uses a whole factor: min(320/30, 240/20) is 10.67, floored to 10, giving 300 x
        // 200.
        QTest::newRow("small grows by a whole factor") << QSize(30, 20) << QSize(300, 200);
        // min(320/200, 240/100) is 1.6, which floors to 1, so the picture stays at its own size.
        QTest::newRow("just under half stays") << QSize(200, 100) << QSize(200, 100);
    }
    void previewFit()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, shown);
        QImage image(picture, QImage::Format_RGB32);
        image.fill(Qt::green);
        QCOMPARE(fitPreview(image).size(), shown);
    }

    // A drag is taken only when it carries one file of this machine.
    void singleLocalFile_data()
    {
        QTest::addColumn<QStringList>("urls"); // none: the drag carries text only
        QTest::addColumn<QString>("file"); // empty: not taken
        // A row with no file given expects the drag to be refused.
        const auto add = [](const char *row, const QStringList &urls, const QString &file = {}) {
            QTest::newRow(row) << urls << file;
        };
        add("one file", { "file:///tmp/a b.bmp" }, "/tmp/a b.bmp");
        // The percent-encoded name must be decoded to the local file name.
        add("Cyrillic name", { "file:///tmp/%D1%91.jpg" }, "/tmp/ё.jpg");
        add("two files", { "file:///tmp/a.bmp", "file:///tmp/b.bmp" });
        add("remote", { "https://example.org/a.bmp" });
        add("no path", { "file:" });
        add("text only", {});
    }
    void singleLocalFile()
    {
        QFETCH(QStringList, urls);
        QFETCH(QString, file);
        QMimeData mime;
        // Every row also carries a path as text, so refusing the text-only row shows that text is
        // never taken as a file.
        mime.setText(QStringLiteral("/tmp/a.bmp")); // as a file manager's drag carries it too
        QList<QUrl> list;
        for (const QString &u : urls)
            list << QUrl(u);
        if (!list.isEmpty())
            mime.setUrls(list);
        QCOMPARE(ormelin::singleLocalFile(&mime).value_or(QString()), file);
        // Null mime data must be refused, not dereferenced.
        QVERIFY(!ormelin::singleLocalFile(nullptr));
    }

    // A file dropped on the entry area chooses the type its extension names; any other keeps the
    // type chosen.
    void pictureTypeOf_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("type"); // -1: none
        QTest::newRow("jpg") << "/p/a.jpg" << int(TypeJpeg);
        // The extension is matched without regard to case.
        QTest::newRow("upper case") << "/p/снимок.JPG" << int(TypeJpeg);
        QTest::newRow("jpeg") << "a.jpeg" << int(TypeJpeg);
        QTest::newRow("bitmap") << "b.Bmp" << int(TypeBitmap);
        QTest::newRow("font") << "c.fnt" << -1;
        QTest::newRow("PNG is no picture type") << "d.png" << -1;
        // Only the last extension counts, so .scr decides here and is not a picture type.
        QTest::newRow("the last extension counts") << "e.bmp.scr" << -1;
        QTest::newRow("a folder's extension does not") << "/p.jpg/e" << -1;
    }
    void pictureTypeOf()
    {
        QFETCH(QString, path);
        QFETCH(int, type);
        QCOMPARE(ormelin::pictureTypeOf(path).value_or(-1), type);
    }

    // The window, 939 x 700 at its designed size and 637 x 501 at its smallest, in the free area
    // of a screen, with the frame it is placed with; at scale 2 the screens are half their size.
    void placeInside_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("geometry");
        const auto add
            = [](const char *row, QRect available, QMargins frame, QSize minimum, QRect geometry) {
                  QTest::newRow(row) << available << frame << minimum << geometry;
              };
        add("1920 x 1200 holds it", QRect(0, 0, 1920, 1200), QMargins(2, 2, 2, 2), QSize(637, 501),
            QRect(490, 250, 939, 700));
        add("1920 x 1200, a frame guessed", QRect(0, 0, 1920, 1200), QMargins(4, 27, 4, 4),
            QSize(637, 501), QRect(490, 261, 939, 700));
        add("scale 2, 1920 x 1200: made lower", QRect(0, 0, 960, 600), QMargins(1, 1, 1, 1),
            QSize(637, 501), QRect(10, 1, 939, 598));
        // Inside the screen with its title bar, not at the screen's corner with the title bar
        // above it.
        add("scale 2, 1280 x 1024", QRect(0, 0, 640, 512), QMargins(1, 10, 1, 3), QSize(637, 499),
            QRect(1, 10, 638, 499));
        add("scale 2, 1280 x 1024, a frame guessed", QRect(0, 0, 640, 512), QMargins(4, 27, 4, 4),
            QSize(632, 481), QRect(4, 27, 632, 481));
        add("scale 2, 1024 x 768 to the right: below the smallest", QRect(960, 0, 512, 384),
            QMargins(1, 1, 1, 1), QSize(510, 382), QRect(961, 1, 510, 382));
        add("no frame", QRect(0, 20, 800, 580), QMargins(), QSize(637, 501),
            QRect(0, 20, 800, 580));
    }
    void placeInside()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QSize, minimum);
        QFETCH(QRect, geometry);
        const Placement placed
            = ormelin::placeInside(available, QSize(939, 700), QSize(637, 501), frame);
        QCOMPARE(placed.minimum, minimum);
        QCOMPARE(placed.geometry, geometry);
        // Whatever the case, the window together with its frame must lie inside the free area.
        QVERIFY(available.contains(placed.geometry.marginsAdded(frame)));
    }

    // What a frame seen after the window was placed means. The window was placed for the frame
    // it was designed with: made to fit on a small screen, at its wanted size on a large one.
    void checkPlacement_data()
    {
        QTest::addColumn<bool>("fitted"); // placed smaller than wanted
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QPoint>("moved");
        QTest::addColumn<QSize>("resized");
        QTest::addColumn<int>("check");
        const QMargins guessed(4, 27, 4, 4);
        const QMargins titleBar(1, 10, 1, 3);
        const auto add = [](const char *row, bool fitted, QMargins frame, FrameCheck check,
                             QPoint moved = {}, QSize resized = QSize(0, 0)) {
            QTest::newRow(row) << fitted << frame << moved << resized << int(check);
        };
        add("frame not known yet", true, QMargins(), FrameCheck::Unchanged);
        add("as placed", true, guessed, FrameCheck::Unchanged);
        add("moved by the operator", true, guessed, FrameCheck::OperatorMoved, QPoint(30, 5));
        add("resized by the operator", false, guessed, FrameCheck::OperatorMoved, QPoint(),
            QSize(-50, 0));
        add("moved, the frame still not known", true, QMargins(), FrameCheck::OperatorMoved,
            QPoint(0, 1));
        add("late frame, made to fit", true, titleBar, FrameCheck::PlaceAgain);
        add("late frame, at its wanted size", false, titleBar, FrameCheck::Kept);
        add("late frame, at its wanted size, off the screen", false, QMargins(1, 300, 1, 3),
            FrameCheck::PlaceAgain);
        // Some window managers keep the frame where it was asked for and move the window in it.
        add("late frame, the window moved in it", false, titleBar, FrameCheck::Kept,
            QPoint(3, -17));
    }
    void checkPlacement()
    {
        QFETCH(bool, fitted);
        QFETCH(QMargins, frame);
        QFETCH(QPoint, moved);
        QFETCH(QSize, resized);
        QFETCH(int, check);
        // Fitted rows use a 640 x 512 screen, where the window is made smaller than wanted, and
        // the others use 1920 x 1200.
        const QRect available = fitted ? QRect(0, 0, 640, 512) : QRect(0, 0, 1920, 1200);
        const QMargins guessed(4, 27, 4, 4);
        // The placement is recorded as made with the guessed frame; the frame passed to
        // checkPlacement is the one seen later.
        const PlacedWindow placed { available, QSize(939, 700), guessed,
            ormelin::placeInside(available, QSize(939, 700), QSize(637, 501), guessed).geometry };
        // The window as found when the frame is checked: the placed geometry moved and resized by
        // the row's amounts.
        QRect now = placed.geometry.translated(moved);
        now.setSize(now.size() + resized);
        // The enum is compared as an int because the data column holds an int.
        QCOMPARE(int(ormelin::checkPlacement(placed, frame, now)), check);
    }
};

// A full QApplication is needed because the label and the gauge are shown and grabbed as widgets.
QTEST_MAIN(TestWindowParts)
#include "tst_windowparts.moc"
