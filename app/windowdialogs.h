#pragma once
// The window's modal boxes and file dialogs: the information box, the Yes/No questions captioned
// "Хороший вопрос", and the one open dialog and the one save dialog, each opening on the file
// last chosen in it. Box texts are shown as they are, never as markup.
#include "common/operatorui.h"

#include <QString>

#include <optional>

class QWidget;

namespace ormelin {

class WindowDialogs
{
public:
    // Every box and dialog is modal to `parent`.
    explicit WindowDialogs(QWidget *parent);

    void showMessage(const QString &text);
    bool askYesNo(const QString &text);
    DocumentUi::Answer askYesNoOrDismiss(const QString &text);
    std::optional<QString> chooseOpenFile();
    std::optional<QString> chooseSaveFile(const QString &suggested);

private:
    QWidget *m_parent;
    QString m_lastOpenChoice; // the browse button, Load list and Append list share it
    QString m_lastSaveChoice;
};

} // namespace ormelin
