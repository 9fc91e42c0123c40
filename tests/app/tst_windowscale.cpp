// The window at QT_SCALE_FACTOR=2, where its designed size fits neither a 1920 x 1200 screen nor a
// 1024 x 768 one: it opens inside the screen's free area, and every control can be reached.
#include "app/mainwindow.h"
#include "testscreens.h"
#include "windowdriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

using namespace ormelin;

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
};

QTEST_MAIN(TestWindowScale)
#include "tst_windowscale.moc"
