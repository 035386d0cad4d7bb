/*
 * Keeps the text, image and sizes of owner-drawn combo and list entries in the control's own item
 * data and paints them from there. addOwnerDrawnEntry appends an empty row and files the record
 * under item roles; OwnerDrawnDelegate reads the same roles back to size and paint the row. The
 * mark that tells such a control from an ordinary one is a dynamic property on the widget.
 */
#include "instext/OwnerDrawnEntry.h"

#include "platform/ui/QtText.h"

#include <QApplication>
#include <QBitmap>
#include <QComboBox>
#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>

namespace tv::inst {

namespace {

constexpr const char* kOwnerDrawnProperty = "tvOwnerDrawn";
// Places for what Qt's standard roles do not cover. storeRecord writes them and the delegate reads
// them, so the three numbers have to stay distinct.
constexpr int kBitmapRole = Qt::UserRole + 0x51;
constexpr int kImageWidthRole = Qt::UserRole + 0x52;
constexpr int kEntryHeightRole = Qt::UserRole + 0x53;

const QColor kTransparent(0, 128, 128);

void storeRecord(QAbstractItemModel& model, const QModelIndex& at, const TableOwnerDrawnEntry& entry)
{
    model.setData(at, ui::toQt(entry.text), Qt::DisplayRole);
    // A null icon leaves its role unset, which is how paint knows to fall back to the bitmap.
    if (!entry.icon.isNull())
        model.setData(at, entry.icon, Qt::DecorationRole);
    if (!entry.bitmap.isNull())
        model.setData(at, entry.bitmap, kBitmapRole);
    model.setData(at, entry.width, kImageWidthRole);
    model.setData(at, entry.height, kEntryHeightRole);
}

} // namespace

void markOwnerDrawn(QWidget& control) { control.setProperty(kOwnerDrawnProperty, true); }

bool isOwnerDrawn(const QWidget& control) { return control.property(kOwnerDrawnProperty).toBool(); }

int addOwnerDrawnEntry(QWidget& control, const TableOwnerDrawnEntry& entry)
{
    if (auto* combo = qobject_cast<QComboBox*>(&control)) {
        combo->addItem(QString());
        const int row = combo->count() - 1;
        storeRecord(*combo->model(), combo->model()->index(row, 0), entry);
        return row;
    }
    if (auto* list = qobject_cast<QListWidget*>(&control)) {
        list->addItem(QString());
        const int row = list->count() - 1;
        storeRecord(*list->model(), list->model()->index(row, 0), entry);
        return row;
    }
    return -1;
}

void OwnerDrawnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->save();
    painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
    const int imageWidth = index.data(kImageWidthRole).toInt();
    const QRect cell = option.rect;
    // Without an image width the image height is 0 too. Otherwise it is the entry's height, capped
    // at the cell's: in a cell 30 high, an entry of 20 starts 5 pixels down.
    const int imageHeight = std::min(cell.height(), imageWidth > 0 ? index.data(kEntryHeightRole).toInt() : 0);
    const QRect image(cell.left(), cell.top() + (cell.height() - imageHeight) / 2, imageWidth, imageHeight);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QPixmap bitmap = index.data(kBitmapRole).value<QPixmap>();
    if (!icon.isNull()) {
        icon.paint(painter, image);
    } else if (!bitmap.isNull()) {
        QPixmap shown = bitmap;
        // The mask goes on a copy, so the stored bitmap keeps its pixels. It is drawn unscaled and
        // cropped to the image rectangle, whereas an icon is fitted into it.
        shown.setMask(bitmap.createMaskFromColor(kTransparent, Qt::MaskInColor));
        painter->drawPixmap(image.topLeft(), shown, QRect(0, 0, image.width(), image.height()));
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(option.font);
    const QRect textRect(cell.left() + imageWidth + kOwnerDrawnTextGap, cell.top(), metrics.horizontalAdvance(text),
                         cell.height());
    painter->setFont(option.font);
    painter->setPen(selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (option.state & QStyle::State_HasFocus) {
        const int textHeight = metrics.height();
        const QRect around(textRect.left() - 1, cell.top() + (cell.height() - textHeight) / 2 - 1, textRect.width() + 2,
                           textHeight + 2);
        painter->setPen(QPen(painter->pen().color(), 1, Qt::DotLine));
        // drawRect with a 1 pixel pen covers one pixel more than the rectangle's width and height,
        // hence the cut at right and bottom.
        painter->drawRect(around.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

QSize OwnerDrawnDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize usual = QStyledItemDelegate::sizeHint(option, index);
    // A record without a height takes the style's usual row height.
    const int height = index.data(kEntryHeightRole).toInt();
    return {index.data(kImageWidthRole).toInt() + kOwnerDrawnTextGap +
                QFontMetrics(option.font).horizontalAdvance(index.data(Qt::DisplayRole).toString()),
            height > 0 ? height : usual.height()};
}

} // namespace tv::inst
