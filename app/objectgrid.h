#pragma once
#include <QTableView>

class QAction;
class QMenu;

namespace ormelin {

// The object list grid. It shows the list's model through a proxy that names the two font
// columns for assistive technology, while their visible headers stay empty. The keyboard does
// what the mouse does: Enter and F2 edit the current row as a double click does, the context
// menu (its key or the right button) offers the same, and Home and End go to the first and last
// row of the current column, as in a list. A cell too narrow for its text shows the whole text
// in its tooltip.
class ObjectGrid : public QTableView
{
    Q_OBJECT
public:
    explicit ObjectGrid(QAbstractItemModel *list, QWidget *parent = nullptr);

    // Whether the cell shows its text cut, for want of room.
    bool isTextCut(const QModelIndex &index) const;

signals:
    // The current row is to be copied into the entry fields (by key or by the context menu).
    void rowEditRequested();

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    class CellDelegate;
    CellDelegate *m_delegate = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_editAction = nullptr;
};

} // namespace ormelin
