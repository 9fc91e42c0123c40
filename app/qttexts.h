#pragma once

namespace ormelin {

// Qt's own texts — the file dialogs, their overwrite question, standard buttons, the fields'
// context menus — in Russian, the program's only language, whatever the system's locale says:
// an operator on a machine set to English or to no language at all still gets one language.
// They come from Qt's translations (Debian's qt6-translations-l10n). Installed once per process;
// false when the translation is not there, and Qt's English stays.
bool useRussianQtTexts();

} // namespace ormelin
