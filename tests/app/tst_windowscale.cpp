// The window at QT_SCALE_FACTOR=2, where its designed size fits none of the test screens: it opens
// inside the screen's free area, and every control can be reached; a frame the window manager
// gives it only once it is up moves it again.
#include "app/mainwindow.h"
#include "app/windowplacement.h"
#include "testscreens.h"
#include "windowdriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QExposeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

using namespace ormelin;

Q_DECLARE_METATYPE(QMargins)

namespace {

// Both before the application object exists: the scale factor is read with the platform.
const bool g_screens = useTestScreens();
const bool g_scale = qputenv("QT_SCALE_FACTOR", "2");

QScreen *screenNamed(const QString &name)
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

} // namespace

class TestWindowScale : public QObject
{
    Q_OBJECT
private slots:
    void opensInsideTheScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("scrolls"); // whether the content is larger than the window
        // 960 x 600 at this scale: smaller than the designed window, not than its smallest.
        QTest::newRow("1920 x 1200") << "Main" << false;
        // 512 x 384: smaller than even the smallest window.
        QTest::newRow("1024 x 768") << "Small" << true;
        // 640 x 512: just holds the smallest window.
        QTest::newRow("1280 x 1024") << "Medium" << false;
    }
    void opensInsideTheScreen()
    {
        QFETCH(QString, screen);
        QFETCH(bool, scrolls);
        QScreen *on = screenNamed(screen);
        QVERIFY(on);
        QCOMPARE(on->devicePixelRatio(), 2.0);
        const QRect available = on->availableGeometry();
        QVERIFY(!available.contains(QRect(available.topLeft(), QSize(947, 731))));

        BoxAnswerer boxes;
        TSendForm w(testStartUp());
        w.setScreen(on);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.screen(), on);
        const auto inside = [&] {
            return available.contains(w.frameGeometry()) && w.frameGeometry() != w.geometry();
        };
        QVERIFY(inside());
        // The designed size as far as the free area lets it be.
        const QSize frame = w.frameGeometry().size() - w.size();
        QCOMPARE(w.size(), QSize(939, 700).boundedTo(available.size() - frame));
        QCoreApplication::processEvents(); // the check of the real frame, once the window is up
        QVERIFY(inside());

        auto *scroll = child<QScrollArea>(&w, "ClientScroll");
        QWidget *viewport = scroll->viewport();
        const auto inView = [&](QWidget *control) {
            const QRect shown(control->mapTo(viewport, QPoint()), control->size());
            return viewport->rect().contains(shown);
        };
        // Every button (12), and the number, type and file fields, the grid and the port box.
        QList<QWidget *> controls;
        for (QWidget *control :
            scroll->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if ((control->isVisible() && control->focusPolicy() != Qt::NoFocus)
                || qobject_cast<QAbstractButton *>(control))
                controls << control;
        }
        QCOMPARE(controls.size(), 12 + 5);
        bool allInView = true;
        for (QWidget *control : controls)
            allInView = allInView && inView(control);
        QCOMPARE(!allInView, scrolls);
        // Each is scrolled to in turn, and then seen whole.
        for (QWidget *control : controls) {
            const QRect r(control->mapTo(scroll->widget(), QPoint()), control->size());
            scroll->ensureVisible(
                r.center().x(), r.center().y(), r.width() / 2 + 1, r.height() / 2 + 1);
            QVERIFY2(inView(control), qPrintable(control->objectName()));
        }
        // Tab scrolls to the control it reaches.
        scroll->ensureWidgetVisible(child<QWidget>(&w, "PortCombo"));
        child<QWidget>(&w, "ExecBtn")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(&w, "WriteBtn"));
        QVERIFY(inView(child<QWidget>(&w, "WriteBtn")));
        QVERIFY(boxes.seen.isEmpty());
    }

    // The window manager frames the window only once it is up (as it does when it is slow to
    // start, or starts after the program). The frame that then arrives is taken: a window made
    // to fit, or pushed off the screen by it, is placed again. What the operator did to the
    // window before is kept.
    void lateFrame_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QMargins>("late"); // the frame that arrives
        QTest::addColumn<QString>("operatorDid"); // "move", "resize" or nothing
        // A window manager's title bar at this scale: it is smaller than the one designed for,
        // and leaves room for a larger window.
        const QMargins titleBar(1, 10, 1, 3);
        const QMargins large(6, 36, 6, 6); // would push the title bar above the screen
        QTest::newRow("1280 x 1024") << "Medium" << titleBar << "";
        QTest::newRow("1280 x 1024, a larger frame") << "Medium" << large << "";
        QTest::newRow("1920 x 1200, a larger frame") << "Main" << large << "";
        QTest::newRow("1024 x 768") << "Small" << titleBar << "";
        QTest::newRow("moved by the operator") << "Medium" << large << "move";
        QTest::newRow("resized by the operator") << "Medium" << large << "resize";
    }
    void lateFrame()
    {
        QFETCH(QString, screen);
        QFETCH(QMargins, late);
        QFETCH(QString, operatorDid);
        QScreen *on = screenNamed(screen);
        QVERIFY(on);
        const QRect available = on->availableGeometry();

        BoxAnswerer boxes;
        TSendForm w(testStartUp());
        auto *placement = w.findChild<WindowPlacement *>();
        QVERIFY(placement);
        QMargins frame; // the window manager's, not known yet
        placement->setFrameSource([&] { return frame; });
        w.setScreen(on);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        // Placed for the frame it was designed with.
        QVERIFY(available.contains(w.geometry().marginsAdded(TSendForm::kDesignFrame)));
        if (operatorDid == QLatin1String("move"))
            w.move(w.pos() + QPoint(20, 10));
        else if (operatorDid == QLatin1String("resize"))
            w.resize(w.size() + QSize(20, 10));
        QCoreApplication::processEvents();
        const QRect before = w.geometry();

        // Framed, the window is shown anew.
        frame = late;
        QExposeEvent framed(QRegion(QRect(QPoint(), w.windowHandle()->size())));
        QCoreApplication::sendEvent(w.windowHandle(), &framed);
        QCoreApplication::processEvents();
        if (!operatorDid.isEmpty()) {
            QCOMPARE(w.geometry(), before);
            return;
        }
        const QRect outer = w.geometry().marginsAdded(late);
        QVERIFY2(available.contains(outer),
            qPrintable(QStringLiteral("%1,%2 %3 x %4")
                           .arg(outer.x())
                           .arg(outer.y())
                           .arg(outer.width())
                           .arg(outer.height())));
        QCOMPARE(w.size(), QSize(939, 700).boundedTo(available.size().shrunkBy(late)));
        QVERIFY((outer.center() - available.center()).manhattanLength() <= 1);

        // A frame that changes again is taken again.
        frame = QMargins(2, 14, 2, 2);
        QCoreApplication::sendEvent(w.windowHandle(), &framed);
        QCoreApplication::processEvents();
        QVERIFY(available.contains(w.geometry().marginsAdded(frame)));
        QCOMPARE(w.size(), QSize(939, 700).boundedTo(available.size().shrunkBy(frame)));
        QVERIFY(boxes.seen.isEmpty());
    }
};

QTEST_MAIN(TestWindowScale)
#include "tst_windowscale.moc"
