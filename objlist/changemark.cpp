/*
 * Builds the window title from a list path and treats a '*' in the title as the list's changed
 * flag; markChanged adds it once and isChanged tests it.
 */
#include "objlist/changemark.h"

#include "common/operatorui.h"

namespace ormelin {

QString initialWindowTitle()
{
    return QStringLiteral("Ормелин для Тарвикса");
}

QString windowTitleFor(const QString &listPath)
{
    return initialWindowTitle() + u' ' + listPath;
}

void markChanged(DocumentUi &ui)
{
    const QString title = ui.title();
    if (!title.contains(u'*'))
        ui.setTitle(title + QStringLiteral(" *"));
}

bool isChanged(const DocumentUi &ui)
{
    return ui.title().contains(u'*');
}

} // namespace ormelin
