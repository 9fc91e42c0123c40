#include "app/objectgrid.h"

#include "objlist/objectlist.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

namespace ormelin {

namespace {

// A screen reader reads a header cell's accessible text in preference to its display text, so a
// width or height cell is announced with its column's meaning rather than as a bare number.
class AccessibleHeaders : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::AccessibleTextRole) {
            if (section == ColWidth)
                return QStringLiteral("Ширина символа");
            if (section == ColHeight)
                return QStringLiteral("Высота символа");
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

} // namespace

class ObjectGrid::CellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style elides a text wider than the cell's text area less its margins.
    bool isTextCut(const QStyleOptionViewItem &cell, const QModelIndex &index) const
    {
        QStyleOptionViewItem option = cell;
        initStyleOption(&option, index);
        if (option.text.isEmpty())
            return false;
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        return option.fontMetrics.horizontalAdvance(option.text) > area.width() - 2 * margin;
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        if (!isTextCut(option, index)) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        // Paths and names are shown as they are, never taken for markup.
        QToolTip::showText(event->globalPos(),
            Qt::convertFromPlainText(index.data().toString(), Qt::WhiteSpaceNormal),
            view->viewport(), option.rect);
        return true;
    }
};

ObjectGrid::ObjectGrid(QAbstractItemModel *list, QWidget *parent)
    : QTableView(parent)
{
    auto *headers = new AccessibleHeaders(this);
    headers->setSourceModel(list);
    setModel(headers);
    m_delegate = new CellDelegate(this);
    setItemDelegate(m_delegate);

    m_menu = new QMenu(this);
    m_editAction = m_menu->addAction(QStringLiteral("Изменить запись"));
    // Shown beside the item as a reminder; the grid's own key handling does the work.
    m_editAction->setShortcut(QKeySequence(Qt::Key_F2));
    m_editAction->setShortcutContext(Qt::WidgetShortcut);
    connect(m_editAction, &QAction::triggered, this, &ObjectGrid::rowEditRequested);
}

bool ObjectGrid::isTextCut(const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return m_delegate->isTextCut(option, index);
}

QModelIndex ObjectGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction != MoveHome && cursorAction != MoveEnd)
        return QTableView::moveCursor(cursorAction, modifiers);
    const int rows = model()->rowCount(rootIndex());
    if (rows == 0)
        return QModelIndex();
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    return model()->index(cursorAction == MoveHome ? 0 : rows - 1, column, rootIndex());
}

void ObjectGrid::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (modifiers == Qt::NoModifier
        && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2)) {
        event->accept();
        if (currentIndex().isValid())
            emit rowEditRequested();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ObjectGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard the menu is for the current row, opens below its cell and has its item
    // highlighted for Enter; from the mouse, it is for the row under the pointer, where the
    // pointer is.
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    const QModelIndex index
        = keyboard ? currentIndex() : indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (!index.isValid()) {
        event->ignore();
        return;
    }
    event->accept();
    setCurrentIndex(index);
    if (keyboard) {
        m_menu->popup(viewport()->mapToGlobal(visualRect(index).bottomLeft()));
        m_menu->setActiveAction(m_editAction);
    } else {
        m_menu->popup(event->globalPos());
    }
}

} // namespace ormelin
