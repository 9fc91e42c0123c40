/*
 * Runs the window's modal dialogs: a message box with a single OK, Yes/No questions that share one
 * caption and set-up, a question that can also be closed without an answer, and Qt's own,
 * non-native, open and save file dialogs. The file dialogs remember the last file accepted,
 * separately for opening and for saving, and reopen in its folder with it chosen.
 */
#include "app/windowdialogs.h"

#include "app/failurebox.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace ormelin {

namespace {

const QString kQuestionCaption = QStringLiteral("Хороший вопрос");

void prepareQuestion(QMessageBox &box)
{
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    // Yes is the default button, so Enter answers Yes; both buttons get Russian labels whatever
    // translation is installed.
    box.setDefaultButton(QMessageBox::Yes);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
}

// A Yes/No box takes Escape and its close button for No; this one closes without an answer.
class DismissableQuestion : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel)) {
            // Rejecting leaves no button clicked, which askYesNoOrDismiss reads as Dismissed.
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // QDialog's handler is called in place of QMessageBox's, so closing from the title bar also
    // leaves no button clicked.
    void closeEvent(QCloseEvent *event) override { QDialog::closeEvent(event); }
};

// The dialog opens in `start`'s folder with `start` chosen, or in the current folder.
void openOn(QFileDialog &dialog, const QString &start, const QString &chosen)
{
    if (start.isEmpty()) {
        // With no start, as before any file was chosen, the dialog opens in the process's current
        // folder with nothing selected.
        dialog.setDirectory(QDir::currentPath());
    } else {
        dialog.setDirectory(QFileInfo(start).absolutePath());
        dialog.selectFile(chosen);
    }
}

std::optional<QString> runForFile(QFileDialog &dialog, QString &lastChoice)
{
    // A cancelled dialog, or one accepted with no file, leaves the remembered choice as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    lastChoice = dialog.selectedFiles().constFirst();
    return lastChoice;
}

} // namespace

WindowDialogs::WindowDialogs(QWidget *parent)
    : m_parent(parent)
{
}

void WindowDialogs::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, boundedBoxText(text),
        QMessageBox::NoButton, m_parent);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setTextFormat(Qt::PlainText);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    // OK is both the default and the escape button, so Enter and Escape both end the box through
    // it.
    box.setEscapeButton(ok);
    box.exec();
}

bool WindowDialogs::askYesNo(const QString &text)
{
    QMessageBox box(
        QMessageBox::NoIcon, kQuestionCaption, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    prepareQuestion(box);
    // Anything but Yes counts as No, Escape and the close button included.
    return box.exec() == QMessageBox::Yes;
}

DocumentUi::Answer WindowDialogs::askYesNoOrDismiss(const QString &text)
{
    DismissableQuestion box(
        QMessageBox::NoIcon, kQuestionCaption, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    prepareQuestion(box);
    box.exec();
    // The answer is read from the clicked button rather than from exec's result, since a dismissed
    // box has no clicked button.
    if (box.clickedButton() == box.button(QMessageBox::Yes))
        return DocumentUi::Answer::Yes;
    if (box.clickedButton() == box.button(QMessageBox::No))
        return DocumentUi::Answer::No;
    return DocumentUi::Answer::Dismissed;
}

std::optional<QString> WindowDialogs::chooseOpenFile()
{
    QFileDialog dialog(m_parent, QStringLiteral("Выберите файл"));
    dialog.setObjectName(QStringLiteral("OpenDlg"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Все файлы (*)"));
    // The last opened file gives both the folder and the selection, so the dialog returns to where
    // the operator left off.
    openOn(dialog, m_lastOpenChoice, m_lastOpenChoice);
    return runForFile(dialog, m_lastOpenChoice);
}

std::optional<QString> WindowDialogs::chooseSaveFile(const QString &suggested)
{
    QFileDialog dialog(m_parent);
    dialog.setObjectName(QStringLiteral("SaveDlg"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Файлы Ормелина (*.orm)"));
    // A name typed without an extension, e.g. "list", is saved as "list.orm".
    dialog.setDefaultSuffix(QStringLiteral("orm"));
    // A suggested name wins over the last saved file: with "/data/a.orm" the dialog opens in /data
    // with "a.orm" filled in.
    const QString start = suggested.isEmpty() ? m_lastSaveChoice : suggested;
    openOn(dialog, start, QFileInfo(start).fileName());
    return runForFile(dialog, m_lastSaveChoice);
}

} // namespace ormelin
