/*
 * Installs Qt's Russian qtbase translation into the running application at most once, recording
 * this in an application property so that later calls return true at once.
 */
#include "app/qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ormelin {

bool useRussianQtTexts()
{
    auto *app = QCoreApplication::instance();
    if (!app)
        return false;
    static const char kInstalled[] = "ormelinQtTextsInstalled";
    if (app->property(kInstalled).toBool())
        return true;
    // qtbase alone: the serial port enumeration's texts never reach the operator.
    auto *translator = new QTranslator(app);
    if (!translator->load(
            QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deleting the translator on a failed load installs nothing and sets no property, so a
        // later call tries again.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    app->setProperty(kInstalled, true);
    return true;
}

} // namespace ormelin
