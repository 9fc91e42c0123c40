#pragma once
// Window tests on screens of known sizes. The offscreen platform's own screen is 800 x 600,
// smaller than the window, which would be shrunk to fit it; screens.json gives a 1920 x 1200
// screen, "Main", the primary one (the platform makes the first by name primary), and beside it a
// 1024 x 768 one, "Small", and a 1280 x 1024 one, "Medium". A platform chosen by whoever starts
// the test is kept. Called before the application object exists (from a static
// initializer), as the platform is read then.
#include <QByteArray>
#include <QtGlobal>

inline bool useTestScreens()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" ORMELIN_TEST_SCREENS);
    return true;
}
