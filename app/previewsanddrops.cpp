/*
 * Watches the grid's viewport, the file name field, the client widget and the entry area's text
 * fields through one event filter. A tooltip over the file field, or over a file cell in the grid,
 * becomes a picture preview from a PicturePreviewer made on first use. A drag that carries exactly
 * one local file is accepted only over the entry area or the grid; the drop point is mapped into
 * the client's coordinates to decide which. A drop on the grid hands the path to the load
 * callback, and a drop on the entry area fills the file field and, for a picture extension, sets
 * the type box.
 */
#include "app/previewsanddrops.h"

#include "app/objectgrid.h"
#include "app/picturepreview.h"
#include "common/failure.h"
#include "objlist/objectlist.h"
#include "objlist/objectlistmodel.h"

#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QToolTip>
#include <QUrl>

namespace ormelin {

std::optional<QString> singleLocalFile(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls())
        return std::nullopt;
    const QList<QUrl> urls = mime->urls();
    // Two files, or one remote URL such as a web link, give nothing, so the drag is left to the
    // widget under it.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return std::nullopt;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<int> pictureTypeOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix is lower-cased first, so "PHOTO.JPG" gives TypeJpeg; any other suffix, or none,
    // gives nothing.
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return TypeJpeg;
    if (suffix == QLatin1String("bmp"))
        return TypeBitmap;
    return std::nullopt;
}

PreviewsAndDrops::PreviewsAndDrops(const ObjectList &list, const Controls &controls,
    std::function<void(const QString &path)> loadList)
    : m_list(list)
    , m_controls(controls)
    , m_loadList(std::move(loadList))
{
    // Drags and tooltips over a table reach its viewport, not the grid itself, so the viewport is
    // the widget that accepts drops and is filtered.
    QWidget *gridArea = m_controls.grid->viewport();
    gridArea->setAcceptDrops(true);
    gridArea->installEventFilter(this);
    m_controls.fileField->installEventFilter(this);
    // The client is filtered too, so a drag over the space between its child widgets still reaches
    // dropTarget, which decides by the position.
    m_controls.client->setAcceptDrops(true);
    m_controls.client->installEventFilter(this);
    // Filtering the text fields lets a file dropped on one be taken as the object's file before
    // the field inserts the path as text.
    for (QWidget *field : std::as_const(m_controls.textFields))
        field->installEventFilter(this);
}

PreviewsAndDrops::~PreviewsAndDrops() = default;

bool PreviewsAndDrops::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    switch (event->type()) {
    case QEvent::ToolTip:
        if (widget == m_controls.fileField || widget == m_controls.grid->viewport()) {
            bool shown = false;
            guarded([&] { shown = showPicturePreview(static_cast<QHelpEvent *>(event), widget); });
            // The event is consumed only when a preview was shown; otherwise false leaves the
            // widget to show its ordinary tooltip.
            return shown;
        }
        return false;
    case QEvent::DragEnter:
    // DragMove is checked as well as DragEnter because the answer depends on the position: a drag
    // moving out of the entry area into a gap must stop being accepted.
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        if (singleLocalFile(drag->mimeData())
            && dropTarget(widget, drag->position()) != DropTarget::None) {
            drag->acceptProposedAction();
            return true;
        }
        // Text dragged into a field is the field's own business.
        return false;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const std::optional<QString> path = singleLocalFile(drop->mimeData());
        const DropTarget target = dropTarget(widget, drop->position());
        // A refused drop returns false, so the widget handles it as it would without this filter.
        if (!path || target == DropTarget::None)
            return false;
        drop->acceptProposedAction();
        guarded([&] { dropFile(target, *path); });
        return true;
    }
    default:
        return false;
    }
}

bool PreviewsAndDrops::showPicturePreview(QHelpEvent *event, QWidget *over)
{
    int type = -1;
    QString path;
    QRect area;
    QString caption; // the cell's whole text, when the grid shows it cut
    if (over == m_controls.fileField) {
        // The box's index is used as the object type, so its items must stand in type order;
        // dropFile sets the index from a type in the same way.
        type = m_controls.typeBox->currentIndex();
        path = m_controls.fileField->text();
        area = m_controls.fileField->rect();
    } else {
        const QModelIndex index = m_controls.grid->indexAt(event->pos());
        if (!index.isValid() || index.column() != ColFile)
            return false;
        // The view's row is passed through listRow before the type and file cells are read from
        // the list.
        const int row = ObjectListModel::listRow(index.row());
        type = lookupObjectType(m_list.cell(row, ColType));
        path = m_list.cell(row, ColFile);
        area = m_controls.grid->visualRect(index);
        // When the cell's text is cut, the whole text goes above the picture, because this tooltip
        // replaces the one the grid's delegate would show.
        if (m_controls.grid->isTextCut(index))
            caption = index.data().toString();
    }
    if (!m_previewer)
        m_previewer = std::make_unique<PicturePreviewer>();
    const std::optional<PicturePreview> preview = m_previewer->preview(type, path);
    // Nothing comes back for a type that is not a picture or an empty path, and the hover then
    // falls back to ordinary tooltip handling.
    if (!preview)
        return false;
    QToolTip::showText(
        event->globalPos(), PicturePreviewer::toolTipHtml(*preview, caption), over, area);
    return true;
}

PreviewsAndDrops::DropTarget PreviewsAndDrops::dropTarget(QWidget *receiver, QPointF position) const
{
    // Mapping into the client's coordinates lets one geometry test serve the viewport, the fields
    // and the client alike; the entry area is tested before the grid.
    const QPoint at = receiver->mapTo(m_controls.client, position.toPoint());
    if (m_controls.entryArea->geometry().contains(at))
        return DropTarget::Entry;
    if (m_controls.grid->geometry().contains(at))
        return DropTarget::Grid;
    return DropTarget::None;
}

void PreviewsAndDrops::dropFile(DropTarget target, const QString &path)
{
    if (target == DropTarget::Grid) {
        m_loadList(path);
        return;
    }
    // The path is set even when its extension names no picture type, and the type box then keeps
    // its current choice.
    m_controls.fileField->setText(path);
    // Choosing the type runs Type changed as a choice in the box would.
    if (const std::optional<int> type = pictureTypeOf(path))
        m_controls.typeBox->setCurrentIndex(*type);
}

} // namespace ormelin
