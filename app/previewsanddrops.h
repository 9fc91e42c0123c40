#pragma once
// Two helps with files over the entry area and the grid. Hovering a picture object's file, in
// the file name field or in a grid row, shows what the controller will show (picturepreview.h).
// One file dragged in from a file manager is taken where it is dropped: on the entry area as the
// object's file, with the type its extension names; on the grid as a list to load.
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QHelpEvent;
class QLineEdit;
class QMimeData;

namespace ormelin {

class ObjectGrid;
class ObjectList;
class PicturePreviewer;

// The one local file a drag carries; nothing for text, several files or remote ones.
std::optional<QString> singleLocalFile(const QMimeData *mime);
// The picture type a file's extension names without doubt.
std::optional<int> pictureTypeOf(const QString &path);

class PreviewsAndDrops : public QObject
{
public:
    struct Controls
    {
        QWidget *client = nullptr; // where the entry area and the grid stand
        QFrame *entryArea = nullptr;
        QLineEdit *fileField = nullptr;
        QComboBox *typeBox = nullptr;
        ObjectGrid *grid = nullptr;
        // The entry area's other text fields: a file dropped on one is the object's file, not
        // text for the field.
        QList<QWidget *> textFields;
    };
    // `loadList` loads a list file as Load list loads the one chosen.
    PreviewsAndDrops(const ObjectList &list, const Controls &controls,
        std::function<void(const QString &path)> loadList);
    ~PreviewsAndDrops() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class DropTarget { None, Entry, Grid };
    bool showPicturePreview(QHelpEvent *event, QWidget *over);
    DropTarget dropTarget(QWidget *receiver, QPointF position) const;
    void dropFile(DropTarget target, const QString &path);

    const ObjectList &m_list;
    Controls m_controls;
    std::function<void(const QString &path)> m_loadList;
    std::unique_ptr<PicturePreviewer> m_previewer; // made at the first preview
};

} // namespace ormelin
