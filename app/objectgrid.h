#pragma once
#include <QTableView>

namespace ormelin {

// The object list grid. It shows the list's model through a proxy that names the two font
// columns for assistive technology, while their visible headers stay empty.
class ObjectGrid : public QTableView
{
    Q_OBJECT
public:
    explicit ObjectGrid(QAbstractItemModel *list, QWidget *parent = nullptr);
};

} // namespace ormelin
