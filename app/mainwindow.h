#pragma once
// app/ is the program's one window, TSendForm, and its start-up. The window owns every long-lived
// piece (object list, list document, serial component, device link) and wires each control to its
// operation; the rest is done in rooms of its own: ControlBuilder puts the controls where
// operators expect them, WindowPlacement puts the window on the screen, WindowDialogs holds the
// modal boxes and file dialogs of the operator interface, PreviewsAndDrops the picture previews
// and dropped files, and the link presenter turns the link's results into what is shown. Every
// entry point from Qt runs under the failure guard; what nothing catches is shown in the general
// failure box and the program goes on.
#include "app/commandline.h"
#include "common/operatorui.h"
#include "link/devicelink.h"
#include "objlist/listdocument.h"
#include "objlist/listeditor.h"
#include "objlist/objectlist.h"
#include "objlist/objectlistmodel.h"
#include "serial/vacomm.h"

#include <QMainWindow>
#include <memory>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ormelin {

class AnchorLayout;
class FieldLabel;
class LabelledComboBox;
class LinkPresenter;
class ObjectGrid;
class PreviewsAndDrops;
class PortBox;
class ProgressGauge;
class WindowDialogs;
class WindowPlacement;

class TSendForm : public QMainWindow, public LinkView, public DocumentUi
{
    Q_OBJECT
public:
    // Creates the window and runs start-up before it is shown: the port box's port (COM3 unless
    // the options name another) is opened and checked, RTS is set off and DTR on, and the list
    // the options name, or else the one remembered in the settings file, is loaded.
    explicit TSendForm(const StartUpOptions &options, QWidget *parent = nullptr);
    ~TSendForm() override;

    static constexpr QSize kDesignClientSize { 939, 680 }; // above the status bar
    static constexpr int kStatusBarHeight = 20;
    static constexpr QSize kMinimumSize { 637, 501 }; // with the status bar
    // The frame the window's designed outer size (947 x 731) takes in.
    static constexpr QMargins kDesignFrame { 4, 27, 4, 4 };
    // The least contrast of the greyed connection indicator against the window's background.
    static constexpr double kIndicatorOffContrast = 3.0;

    // LinkView and DocumentUi
    void showMessage(const QString &text) override;
    bool askYesNo(const QString &text) override;
    Answer askYesNoOrDismiss(const QString &text) override;
    void setStatus(const QString &text) override;
    void setStatusDetail(const QString &detail) override;
    QString title() const override;
    void setTitle(const QString &title) override;
    void setConnected(bool on) override;
    void setGaugeMaximum(int maximum) override;
    void setGaugeProgress(int progress) override;
    void setGaugeVisible(bool visible) override;
    std::optional<QString> chooseOpenFile() override;
    std::optional<QString> chooseSaveFile(const QString &suggested) override;

    // Closes the window with nobody to answer, as when the system ends the program: a changed
    // list is kept in a file of its own (said on standard error and, at the next start, in the
    // status line) instead of being offered for saving.
    void closeUnattended();
    // Where such a list is kept: the user's data folder for the program.
    static QString recoveryFolder();

    ObjectList &objectList() { return m_list; }
    ListDocument &document() { return m_document; }
    DeviceLink &link() { return *m_link; }
    TVaComm &comm() { return Comm; }
    QString statusText() const;

signals:
    // Every status text as it is shown, for whoever watches the status line.
    void statusShown(const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;
    void setVisible(bool visible) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls(const StartUpOptions &options);
    void setKeyboardOrder();
    void colourIndicatorOff();
    void wireControls();
    void startUp(const StartUpOptions &options);

    void loadListFile(const QString &path);

    void fieldsFromWidgets();
    void widgetsFromFields();
    void selectGridRow(int listRow);

    // Handlers, named after their control and event.
    void AddBtnClick();
    void BrowseBtnClick();
    void TypeComboChange();
    void StringGridDblClick();
    void PortComboChange(const QString &text);

    ObjectList m_list;
    ListDocument m_document;
    ListEditor m_editor;
    ObjectListModel m_model;
    std::unique_ptr<WindowDialogs> m_dialogs;
    TVaComm Comm;
    std::unique_ptr<DeviceLink> m_link;
    std::unique_ptr<LinkPresenter> m_presenter;
    std::unique_ptr<AnchorLayout> m_anchors;
    std::unique_ptr<PreviewsAndDrops> m_drops;
    std::unique_ptr<WindowPlacement> m_placement; // at the first show
    bool m_shutDown = false;
    bool m_unattended = false;
    QString m_keptListNotice; // shown in a box once the window is up

    QWidget *m_client = nullptr;
    QFrame *m_entryFrame = nullptr;
    QLineEdit *NumEdit = nullptr;
    LabelledComboBox *TypeCombo = nullptr;
    QLineEdit *FNameEdit = nullptr;
    QToolButton *BrowseBtn = nullptr;
    FieldLabel *WidthLabel = nullptr;
    QLineEdit *WidthEdit = nullptr;
    FieldLabel *HeightLabel = nullptr;
    QLineEdit *HeightEdit = nullptr;
    QPushButton *AddBtn = nullptr;
    ObjectGrid *StringGrid = nullptr;
    QPushButton *ClearListBtn = nullptr;
    QPushButton *SaveListBtn = nullptr;
    QPushButton *LoadListBtn = nullptr;
    QPushButton *AppendListBtn = nullptr;
    QPushButton *ClearRowBtn = nullptr;
    QPushButton *ExecBtn = nullptr;
    PortBox *PortCombo = nullptr;
    QToolButton *CheckBtn = nullptr;
    QLabel *ConnLabel = nullptr;
    ProgressGauge *ProgrBar = nullptr;
    QPushButton *WriteBtn = nullptr;
    QPushButton *EraseBtn = nullptr;
    QPushButton *ExitBtn = nullptr;
    QLabel *StatBar = nullptr;
};

} // namespace ormelin
