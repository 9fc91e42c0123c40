#include "app/objectgrid.h"

#include "objlist/objectlist.h"

#include <QIdentityProxyModel>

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

ObjectGrid::ObjectGrid(QAbstractItemModel *list, QWidget *parent)
    : QTableView(parent)
{
    auto *headers = new AccessibleHeaders(this);
    headers->setSourceModel(list);
    setModel(headers);
}

} // namespace ormelin
