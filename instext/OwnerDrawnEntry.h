#pragma once
// Owner-drawn entries of a combo or list box driven by CTableDialog: each entry carries its text,
// an icon or a bitmap, and its image size; the entry is as high as its record says. The bitmap's
// RGB(0,128,128) is transparent. The text stands 5 pixels right of the image, vertically centred.

#include <QIcon>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <string>

class QWidget;

struct TableOwnerDrawnEntry {
    std::string text; // code page 932
    QIcon icon;       // drawn when set; otherwise the bitmap
    QPixmap bitmap;
    int width = 0;  // of the image
    int height = 0; // of the entry
};

namespace tv::inst {

// Marks a combo or list box of a dialog template as owner-drawn (before the dialog starts).
void markOwnerDrawn(QWidget& control);
bool isOwnerDrawn(const QWidget& control);

// Appends an entry to a combo box or list box; returns its index, -1 for another control.
int addOwnerDrawnEntry(QWidget& control, const TableOwnerDrawnEntry& entry);

// Space between the image and the text.
constexpr int kOwnerDrawnTextGap = 5;

// Paints owner-drawn entries from the records kept in the entries' data.
class OwnerDrawnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace tv::inst
