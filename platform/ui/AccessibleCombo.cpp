/*
 * Presents a combo box to assistive technology with its label as the name and its text as the
 * value. Qt asks comboBoxByLabel when it needs an interface for an object that has none yet; the
 * function wraps a QComboBox in LabelledComboBox and answers null for other objects, which leaves
 * them to the other factories. The wrapper stores nothing of its own and reads the box at each
 * query, so later changes of label or text show up at once.
 */
#include "platform/ui/AccessibleCombo.h"

#include "platform/ui/Dialog.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace tv::ui {

namespace {

// The label text of a widget: its accessible name, else the text of a label that names it as buddy.
QString labelOf(const QWidget* widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    // Only labels that share the widget's direct parent are searched; a buddy label inside another
    // container is not found.
    if (const QWidget* parent = widget->parentWidget())
        for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->buddy() == widget)
                return LabelName(label->text());
    return {};
}

class LabelledComboBox : public QAccessibleWidget {
public:
    explicit LabelledComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {
        addControllingSignal(QStringLiteral("activated(int)"));
    }
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // A box without a label is named by its current text, so that it still has something
            // to say.
            const QString label = labelOf(box());
            return label.isEmpty() ? box()->currentText() : label;
        }
        // In an editable box the value is what has been typed, which need not match an item of the
        // list.
        if (t == QAccessible::Value)
            return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        return QAccessibleWidget::text(t);
    }
    // The popup list and, when editable, the line edit, as Qt's own combo box has them.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    // Must number the children as child() does: 0 for the list, 1 for the line edit.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (child && child->object() == box()->view())
            return 0;
        if (child && box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }
    QStringList actionNames() const override { return {showMenuAction()}; }
    void doAction(const QString& name) override
    {
        if (name == showMenuAction())
            box()->showPopup();
    }
};

QAccessibleInterface* comboBoxByLabel(const QString&, QObject* object)
{
    auto* box = qobject_cast<QComboBox*>(object);
    return box ? new LabelledComboBox(box) : nullptr;
}

} // namespace

void nameComboBoxesByLabel()
{
    static const bool installed = (QAccessible::installFactory(comboBoxByLabel), true);
    (void)installed;
}

} // namespace tv::ui
