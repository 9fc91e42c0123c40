#include "app/mainwindow.h"

#include "app/accessibility.h"
#include "app/anchors.h"
#include "app/controlbuilder.h"
#include "app/failurebox.h"
#include "app/fieldlabel.h"
#include "app/gauge.h"
#include "app/linkpresenter.h"
#include "app/objectgrid.h"
#include "app/portbox.h"
#include "app/previewsanddrops.h"
#include "app/qttexts.h"
#include "app/windowdialogs.h"
#include "app/windowplacement.h"
#include "common/failure.h"
#include "objlist/changemark.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>

#include <cstdio>
#include <utility>

namespace ormelin {

namespace {

constexpr int kEditHeight = 21;
// The left edge of the entry area's labels, as far as one may move: inside the area's frame, as
// the port label stands in its own.
constexpr int kEntryLeft = 8;
constexpr int kComboHeight = 21;

// Runs a handler from Qt under the failure guard.
template <class F> auto guard(F &&f)
{
    return [f = std::forward<F>(f)](auto &&...) { guarded(f); };
}

} // namespace

TSendForm::TSendForm(const StartUpOptions &options, QWidget *parent)
    : QMainWindow(parent)
    , m_document(m_list, *this)
    , m_editor(m_list, m_document, *this)
    , m_model(m_list)
    , m_dialogs(std::make_unique<WindowDialogs>(this))
{
    useRussianQtTexts();
    installAccessibleInterfaces();
    setObjectName(QStringLiteral("SendForm"));
    setWindowTitle(initialWindowTitle());
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);

    configureCommForTarviks(Comm);
    Comm.SetDeviceFolder(options.deviceFolder);
    m_link = std::make_unique<DeviceLink>(Comm, m_list);
    m_presenter = std::make_unique<LinkPresenter>(*m_link, static_cast<LinkView &>(*this));

    createControls(options);
    m_placement = std::make_unique<WindowPlacement>(*this, kMinimumSize, kDesignFrame);
    setKeyboardOrder();
    wireControls();
    setFailureHandler([this](const QString &text) { showFailureBox(this, text); });

    // Start-up failures are reported like any other; the window still comes up, with every
    // control wired.
    guarded([&] { startUp(options); });
    PortCombo->setFocus();
}

TSendForm::~TSendForm()
{
    setFailureHandler({});
    // The link's handlers go before the component closes its port.
    m_presenter.reset();
    m_link.reset();
    Comm.Close();
}

void TSendForm::createControls(const StartUpOptions &options)
{
    // The controls stand on a client area of their own inside a scroll area: where the screen
    // cannot hold the window even at its smallest (a small screen, or a large scale factor), the
    // window is made to fit and the controls are scrolled to.
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ClientScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, and scrolls to them
    scroll->setWidgetResizable(true);
    m_client = new QWidget;
    m_client->setObjectName(QStringLiteral("Client"));
    m_client->setMinimumSize(kMinimumSize.width(), kMinimumSize.height() - kStatusBarHeight);
    scroll->setWidget(m_client);
    setCentralWidget(scroll);
    m_anchors = std::make_unique<AnchorLayout>(kDesignClientSize);
    ControlBuilder b(m_client, *m_anchors);

    // Entry area.
    m_entryFrame = b.frame("EntryFrame", QStringLiteral("Добавить запись"), QRect(0, 8, 935, 193),
        kAnchorLeftTopRight);
    b.boldLabel("EntryHeading", QStringLiteral("Добавить запись"), QPoint(136, 16));
    FieldLabel *numLabel
        = b.fieldLabel("NumLabel", QStringLiteral("Номер объекта:"), QPoint(32, 48));
    NumEdit = b.named(new QLineEdit(QStringLiteral("100"), m_client), "NumEdit");
    b.placeField(NumEdit, QRect(136, 48, 121, kEditHeight), numLabel, kEntryLeft);
    FieldLabel *typeLabel
        = b.fieldLabel("TypeLabel", QStringLiteral("Тип объекта:"), QPoint(32, 72));
    TypeCombo = b.named(new LabelledComboBox(m_client), "TypeCombo");
    TypeCombo->addItems(objectTypeTexts());
    TypeCombo->setCurrentIndex(0);
    b.placeField(TypeCombo, QRect(136, 72, 193, kComboHeight), typeLabel, kEntryLeft);
    FieldLabel *fileLabel
        = b.fieldLabel("FNameLabel", QStringLiteral("Файл с объектом:"), QPoint(32, 96));
    FNameEdit = b.named(new QLineEdit(m_client), "FNameEdit");
    b.placeField(FNameEdit, QRect(136, 96, 417, kEditHeight), fileLabel, kEntryLeft);
    BrowseBtn = b.pictureButton("BrowseBtn", QStyle::SP_DirOpenIcon, QStringLiteral("Выбрать файл"),
        QRect(559, 96, 23, 22));
    BrowseBtn->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    BrowseBtn->setToolTip(QStringLiteral("Выбрать файл (Ctrl+O)"));
    WidthLabel = b.fieldLabel("WidthLabel", QStringLiteral("Ширина символа:"), QPoint(40, 128));
    WidthEdit = b.named(new QLineEdit(m_client), "WidthEdit");
    const QRect widthField(136, 128, 49, kEditHeight);
    b.placeField(WidthEdit, widthField, WidthLabel, kEntryLeft);
    HeightLabel = b.fieldLabel("HeightLabel", QStringLiteral("Высота символа:"), QPoint(208, 128));
    HeightEdit = b.named(new QLineEdit(m_client), "HeightEdit");
    // The height label may move left up to the width field, never onto it.
    b.placeField(HeightEdit, QRect(304, 128, 49, kEditHeight), HeightLabel,
        widthField.right() + 1 + kLabelGap);
    AddBtn = b.button("AddBtn", QStringLiteral("Добавить"), QRect(138, 163, 105, 25));
    AddBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    AddBtn->setLayoutDirection(Qt::RightToLeft); // picture on the right

    // List area.
    b.frame("ListFrame", QStringLiteral("Работа со списком"), QRect(0, 208, 936, 401), kAnchorAll);
    StringGrid = b.named(new ObjectGrid(&m_model, m_client), "StringGrid");
    StringGrid->setAccessibleName(QStringLiteral("Список объектов"));
    StringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    StringGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    StringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control; the arrow keys move between its cells.
    StringGrid->setTabKeyNavigation(false);
    StringGrid->verticalHeader()->hide();
    StringGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    StringGrid->verticalHeader()->setDefaultSectionSize(ObjectListModel::kRowHeight);
    StringGrid->horizontalHeader()->setFixedHeight(ObjectListModel::kRowHeight);
    StringGrid->horizontalHeader()->setHighlightSections(false);
    for (int c = 0; c < kColumnCount; ++c)
        StringGrid->setColumnWidth(c, ObjectListModel::columnWidth(c));
    b.place(StringGrid, QRect(8, 216, 744, 385), kAnchorAll);
    b.boldLabel(
        "ListHeading", QStringLiteral("Работа со списком"), QPoint(758, 216), kAnchorTopRight);
    const QStringList listButtons
        = { QStringLiteral("Очистить список"), QStringLiteral("Сохранить список"),
              QStringLiteral("Загрузить список"), QStringLiteral("Добавить список"),
              QStringLiteral("Очистить строку"), QStringLiteral("Выполнить из флэш") };
    const char *listNames[] = { "ClearListBtn", "SaveListBtn", "LoadListBtn", "AppendListBtn",
        "ClearRowBtn", "ExecBtn" };
    QPushButton **listSlots[]
        = { &ClearListBtn, &SaveListBtn, &LoadListBtn, &AppendListBtn, &ClearRowBtn, &ExecBtn };
    for (int i = 0; i < listButtons.size(); ++i)
        *listSlots[i] = b.button(
            listNames[i], listButtons[i], QRect(760, 248 + 32 * i, 135, 25), kAnchorTopRight);

    // Port area.
    b.frame("PortFrame", QStringLiteral("Порт для связи с Тарвиксом"), QRect(0, 615, 209, 66),
        kAnchorLeftBottom);
    QLabel *portLabel = b.label("PortLabel", QStringLiteral("Порт для связи с Тарвиксом:"),
        QPoint(8, 623), kAnchorLeftBottom);
    PortCombo = b.named(new PortBox(m_client), "PortCombo");
    portLabel->setBuddy(PortCombo);
    PortCombo->setChoices(portChoices());
    PortCombo->setEditText(options.port);
    b.place(PortCombo, QRect(8, 647, 65, kComboHeight), kAnchorLeftBottom);
    CheckBtn = b.pictureButton("CheckBtn", QStyle::SP_BrowserReload,
        QStringLiteral("Проверить соединение"), QRect(78, 647, 23, 22), kAnchorLeftBottom);
    ConnLabel
        = b.boldLabel("ConnLabel", QStringLiteral("На связи"), QPoint(112, 647), kAnchorLeftBottom);
    colourIndicatorOff();
    setConnected(false);

    // Flash area.
    b.frame("FlashFrame", QStringLiteral("Работа с флэш"), QRect(216, 616, 599, 65),
        kAnchorLeftRightBottom);
    b.boldLabel(
        "FlashHeading", QStringLiteral("Работа с флэш"), QPoint(224, 624), kAnchorLeftBottom);
    ProgrBar = b.named(new ProgressGauge(m_client), "ProgrBar");
    ProgrBar->setAccessibleName(QStringLiteral("Ход записи во флэш"));
    b.place(ProgrBar, QRect(368, 624, 441, 20), kAnchorLeftRightBottom);
    ProgrBar->hide();
    WriteBtn = b.button("WriteBtn", QStringLiteral("Записать во флэш"), QRect(224, 648, 137, 25),
        kAnchorLeftBottom);
    WriteBtn->setToolTip(QStringLiteral("Записывает все объекты во флэш Тарвикса"));
    EraseBtn = b.button(
        "EraseBtn", QStringLiteral("Очистить флэш"), QRect(368, 648, 137, 25), kAnchorLeftBottom);
    ExitBtn = b.button(
        "ExitBtn", QStringLiteral("Выход"), QRect(824, 651, 105, 25), kAnchorRightBottom);

    StatBar = new QLabel(QStringLiteral("V1.0"));
    StatBar->setObjectName(QStringLiteral("StatBar"));
    // Status texts carry port names and paths as typed: never markup.
    StatBar->setTextFormat(Qt::PlainText);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setAccessibleName(QStringLiteral("Строка состояния"));
    statusBar()->setSizeGripEnabled(true);
    statusBar()->setFixedHeight(kStatusBarHeight);
    statusBar()->addWidget(StatBar, 1);

    // The entry fields start hidden until a font type is chosen.
    widgetsFromFields();

    resize(kDesignClientSize.width(), kDesignClientSize.height() + kStatusBarHeight);
    setMinimumSize(kMinimumSize);
}

void TSendForm::setVisible(bool visible)
{
    if (visible)
        m_placement->placeBeforeShow([this] { create(); });
    QMainWindow::setVisible(visible);
}

void TSendForm::setKeyboardOrder()
{
    // The entry controls in the order the operators are used to, then the buttons as they stand
    // on the window, back to the port box.
    const QList<QWidget *> order = { PortCombo, StringGrid, NumEdit, TypeCombo, FNameEdit,
        HeightEdit, WidthEdit, AddBtn, ClearListBtn, SaveListBtn, LoadListBtn, AppendListBtn,
        ClearRowBtn, ExecBtn, WriteBtn, EraseBtn, ExitBtn };
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    setTabOrder(order.last(), order.first());
}

void TSendForm::wireControls()
{
    connect(AddBtn, &QPushButton::clicked, this, guard([this] { AddBtnClick(); }));
    connect(BrowseBtn, &QToolButton::clicked, this, guard([this] { BrowseBtnClick(); }));
    connect(TypeCombo, &QComboBox::currentIndexChanged, this, guard([this] { TypeComboChange(); }));
    connect(StringGrid, &QTableView::doubleClicked, this, guard([this] { StringGridDblClick(); }));
    connect(
        StringGrid, &ObjectGrid::rowEditRequested, this, guard([this] { StringGridDblClick(); }));
    connect(ClearListBtn, &QPushButton::clicked, this, guard([this] {
        m_editor.clearList();
        selectGridRow(m_list.selectedRow());
    }));
    connect(SaveListBtn, &QPushButton::clicked, this, guard([this] { m_document.saveList(); }));
    connect(LoadListBtn, &QPushButton::clicked, this, guard([this] { m_document.loadList(); }));
    connect(AppendListBtn, &QPushButton::clicked, this, guard([this] { m_document.appendList(); }));
    connect(ClearRowBtn, &QPushButton::clicked, this, guard([this] { m_editor.clearRow(); }));
    connect(ExecBtn, &QPushButton::clicked, this,
        guard([this] { m_presenter->outputRow(m_list, m_list.selectedRow()); }));
    connect(WriteBtn, &QPushButton::clicked, this, guard([this] { m_link->writeToFlash(); }));
    connect(EraseBtn, &QPushButton::clicked, this, guard([this] { m_link->eraseObjectTable(); }));
    connect(ExitBtn, &QPushButton::clicked, this, guard([this] { close(); }));
    // The check button only carries its hint.
    // Every edit of the port box, typed or chosen, and every choice from its list selects the
    // port; wired here, before start-up opens the first port, so that nothing there can leave
    // the box dead.
    connect(PortCombo, &PortBox::portChanged, this,
        [this](const QString &text) { guarded([&] { PortComboChange(text); }); });

    // The controls follow the client area's edges.
    m_client->installEventFilter(this);
    m_drops = std::make_unique<PreviewsAndDrops>(m_list,
        PreviewsAndDrops::Controls { m_client, m_entryFrame, FNameEdit, TypeCombo, StringGrid,
            { NumEdit, WidthEdit, HeightEdit } },
        [this](const QString &path) { loadListFile(path); });

    connect(&m_editor, &ListEditor::fieldsChanged, this, [this] { widgetsFromFields(); });

    // The grid's selection and the list's selected row follow each other.
    connect(StringGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex &current) {
            if (current.isValid())
                m_list.selectRow(ObjectListModel::listRow(current.row()));
        });
    connect(&m_list, &ObjectList::selectionChanged, this, [this](int row) { selectGridRow(row); });
    connect(&m_list, &ObjectList::rowCountChanged, this,
        [this] { selectGridRow(m_list.selectedRow()); });
}

void TSendForm::startUp(const StartUpOptions &options)
{
    m_link->selectPort(PortCombo->currentText());
    m_link->raiseDtrLowerRts();
    selectGridRow(m_list.selectedRow());
    if (options.listPath)
        loadListFile(*options.listPath);
    else
        m_document.readSettingsFile();
    m_keptListNotice = m_document.reportKeptList(recoveryFolder()).value_or(QString());
}

// As Load list loads the file it is given: its failures are shown, and the path is remembered
// even when it did not read, since it is the list the operator is working on.
void TSendForm::loadListFile(const QString &path)
{
    m_document.readListFile(path, true, 0);
    m_document.setListPath(path);
}

void TSendForm::selectGridRow(int listRow)
{
    const int modelRow = ObjectListModel::modelRow(listRow);
    if (modelRow < 0 || modelRow >= m_model.rowCount())
        return;
    const QModelIndex current = StringGrid->selectionModel()->currentIndex();
    if (current.isValid() && current.row() == modelRow
        && StringGrid->selectionModel()->isRowSelected(modelRow))
        return;
    StringGrid->selectionModel()->setCurrentIndex(StringGrid->model()->index(modelRow, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TSendForm::fieldsFromWidgets()
{
    EntryFields &f = m_editor.fields();
    f.number = NumEdit->text();
    f.type = TypeCombo->currentIndex();
    f.width = WidthEdit->text();
    f.height = HeightEdit->text();
    f.fileName = FNameEdit->text();
}

void TSendForm::widgetsFromFields()
{
    const EntryFields &f = m_editor.fields();
    NumEdit->setText(f.number);
    {
        // Selecting the type here is part of the operation that changed the fields; it must not
        // run Type changed a second time.
        const QSignalBlocker block(TypeCombo);
        TypeCombo->setCurrentIndex(f.type);
    }
    WidthEdit->setText(f.width);
    HeightEdit->setText(f.height);
    FNameEdit->setText(f.fileName);
    WidthLabel->setVisible(f.fontFieldsVisible);
    WidthEdit->setVisible(f.fontFieldsVisible);
    HeightLabel->setVisible(f.fontFieldsVisible);
    HeightEdit->setVisible(f.fontFieldsVisible);
}

void TSendForm::AddBtnClick()
{
    fieldsFromWidgets();
    m_editor.addOrUpdateObject();
}

void TSendForm::BrowseBtnClick()
{
    if (const auto chosen = chooseOpenFile())
        FNameEdit->setText(*chosen);
}

void TSendForm::TypeComboChange()
{
    fieldsFromWidgets();
    m_editor.typeChanged();
}

void TSendForm::StringGridDblClick()
{
    fieldsFromWidgets();
    m_editor.editRow();
}

void TSendForm::PortComboChange(const QString &text)
{
    m_link->selectPort(text);
}

void TSendForm::closeUnattended()
{
    m_unattended = true;
    close();
}

QString TSendForm::recoveryFolder()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? QDir::tempPath() : data;
}

void TSendForm::closeEvent(QCloseEvent *event)
{
    // Shutdown runs once. Only a save the operator asked for and that failed calls the close
    // off: closing then would throw the list away.
    if (m_shutDown) {
        event->accept();
        return;
    }
    bool closing = true;
    if (m_unattended) {
        guarded([this] {
            const ListDocument::UnattendedClose outcome
                = m_document.closeUnattended(recoveryFolder());
            if (!outcome.keptIn.isEmpty()) {
                std::fprintf(stderr, "%s\n",
                    qUtf8Printable(QStringLiteral("Ормелин: измененный список не сохранен, "
                                                  "он записан в файл ")
                        + outcome.keptIn));
            } else if (!outcome.failure.isEmpty()) {
                std::fprintf(stderr, "%s\n",
                    qUtf8Printable(QStringLiteral("Ормелин: измененный список не удалось "
                                                  "сохранить: ")
                        + outcome.failure));
            }
        });
    } else {
        guarded([&] { closing = m_document.saveOnClose(); });
    }
    m_shutDown = closing;
    if (closing)
        event->accept();
    else
        event->ignore();
}

void TSendForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_keptListNotice.isEmpty())
        return;
    // The connection check's answer soon takes the status line: where the list went is also said
    // in a box, once the window is up, for the operator to acknowledge.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const QString notice = std::exchange(m_keptListNotice, QString());
            if (!notice.isEmpty())
                guarded([&] { showMessage(notice); });
        },
        Qt::QueuedConnection);
}

void TSendForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // A new desktop theme brings a new background and a new grey.
    if (ConnLabel
        && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
        colourIndicatorOff();
}

bool TSendForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize && m_anchors)
        m_anchors->apply(m_client->size());
    return false;
}

// ---- LinkView and DocumentUi ------------------------------------------------------------------

void TSendForm::showMessage(const QString &text)
{
    m_dialogs->showMessage(text);
}

bool TSendForm::askYesNo(const QString &text)
{
    return m_dialogs->askYesNo(text);
}

DocumentUi::Answer TSendForm::askYesNoOrDismiss(const QString &text)
{
    return m_dialogs->askYesNoOrDismiss(text);
}

void TSendForm::setStatus(const QString &text)
{
    StatBar->setText(text);
    emit statusShown(text);
}

void TSendForm::setStatusDetail(const QString &detail)
{
    // A tooltip has no plain-text setting: one that looks like markup is shown as markup, so the
    // detail goes as markup that shows it as it is.
    const QString tip
        = detail.isEmpty() ? QString() : Qt::convertFromPlainText(detail, Qt::WhiteSpaceNormal);
    StatBar->setToolTip(tip);
    statusBar()->setToolTip(tip);
    // Assistive technology would read the tooltip's markup as it stands: it gets the text.
    StatBar->setAccessibleDescription(detail);
    statusBar()->setAccessibleDescription(detail);
}

QString TSendForm::statusText() const
{
    return StatBar->text();
}

QString TSendForm::title() const
{
    return windowTitle();
}

void TSendForm::setTitle(const QString &title)
{
    setWindowTitle(title);
}

void TSendForm::setConnected(bool on)
{
    ConnLabel->setEnabled(on);
    // The state in words, for those who cannot tell the grey from the black.
    ConnLabel->setAccessibleDescription(on ? QString() : QStringLiteral("нет связи"));
}

void TSendForm::colourIndicatorOff()
{
    // The style's disabled grey is barely readable on the window's background; the indicator
    // stays grey, only dark (or, on a dark theme, light) enough to be read.
    QPalette palette = ConnLabel->palette();
    const QColor background = palette.color(QPalette::Active, QPalette::Window);
    palette.setColor(QPalette::Disabled, QPalette::WindowText,
        withContrast(QApplication::palette().color(QPalette::Disabled, QPalette::WindowText),
            background, kIndicatorOffContrast));
    ConnLabel->setPalette(palette);
}

void TSendForm::setGaugeMaximum(int maximum)
{
    ProgrBar->setMaximum(maximum);
}

void TSendForm::setGaugeProgress(int progress)
{
    ProgrBar->setProgress(progress);
}

void TSendForm::setGaugeVisible(bool visible)
{
    ProgrBar->setVisible(visible);
}

std::optional<QString> TSendForm::chooseOpenFile()
{
    return m_dialogs->chooseOpenFile();
}

std::optional<QString> TSendForm::chooseSaveFile(const QString &suggested)
{
    return m_dialogs->chooseSaveFile(suggested);
}

} // namespace ormelin
