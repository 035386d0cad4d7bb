/*
 * Turns the Qt signals and events of controls registered with AddControl into WM_COMMAND messages
 * to the dialog itself, which windowProc unpacks for OnCommand. Escape, and Enter without a
 * visible default button, take the same path, so OnOK and OnCancel decide whether the dialog ends.
 * DoModal and Create both run OnInitDialog before showing anything, then settle the radio tab
 * stops and the first focus, so controls should exist by the end of OnInitDialog. The free
 * functions convert dialog units, name controls after their labels and delete a window that still
 * has modal dialogs running inside it.
 */
#include "platform/ui/Dialog.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cmath>
#include <memory>

namespace tv::ui {

namespace {

// Set on an item view while it handles a key or mouse event, so that selection changes made then
// count as the user's.
const char* const kUserInputProperty = "tvUserInput";
// The last focus notice of an edit: true after EN_SETFOCUS.
const char* const kFocusNoticeProperty = "tvFocusNotice";
// Set on a radio button once its group's tab stop follows its check.
const char* const kRadioTabStopProperty = "tvRadioTabStop";

// Mouse moves count because dragging over a list can change its selection.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

// The buttons of an exclusive radio group: its QButtonGroup, or the auto-exclusive radio buttons of
// its parent.
QList<QAbstractButton*> radioGroupOf(QRadioButton* radio)
{
    // A button in a QButtonGroup is judged by that group alone; a non-exclusive group yields an
    // empty list, which leaves its focus policies untouched.
    if (QButtonGroup* group = radio->group())
        return group->exclusive() ? group->buttons() : QList<QAbstractButton*>{};
    QList<QAbstractButton*> members;
    if (radio->autoExclusive() && radio->parentWidget()) {
        for (QRadioButton* r : radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            if (r->autoExclusive() && !r->group())
                members.push_back(r);
    }
    return members;
}

// Tab reaches a radio group at its checked button (the first enabled one when none is checked) and
// leaves it with the next Tab; the other buttons take the focus from the arrow keys and the mouse.
void tabStopOnChecked(QRadioButton* radio)
{
    const QList<QAbstractButton*> members = radioGroupOf(radio);
    if (members.size() < 2)
        return;
    QAbstractButton* stop = nullptr;
    for (QAbstractButton* b : members)
        if (b->isChecked())
            stop = b;
    for (QAbstractButton* b : members)
        if (!stop && b->isEnabled())
            stop = b;
    // When nothing is checked and every button is disabled, stop is still null and the whole group
    // gets ClickFocus, so Tab passes it by.
    for (QAbstractButton* b : members)
        b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// The product is formed in double, so it cannot overflow int. Halves round away from zero: 7 * 6 /
// 4 is 10.5 and gives 11, and -7 gives -11.
int mulDiv(int value, int numerator, int denominator)
{
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

} // namespace

Dialog::Dialog(QWidget* parent) : QDialog(parent) {}

// Controls destroyed with the dialog must not notify a half-destroyed dialog.
Dialog::~Dialog()
{
    // The child controls are deleted later, in the QWidget destructor, while connections to this
    // object last until the QObject destructor.
    for (const QMetaObject::Connection& c : m_notices)
        disconnect(c);
}

int Dialog::DoModal()
{
    initDialog();
    return exec();
}

void Dialog::Create()
{
    initDialog();
    show();
}

void Dialog::initDialog()
{
    if (!OnInitDialog())
        return;
    // Has to come before the focus search below: it takes TabFocus from the unchecked radio
    // buttons, so the search stops at the checked one.
    for (QRadioButton* radio : findChildren<QRadioButton*>()) {
        tabStopOnChecked(radio);
        // The mark prevents a second connection when the same dialog is run again.
        if (!radio->property(kRadioTabStopProperty).toBool()) {
            radio->setProperty(kRadioTabStopProperty, true);
            connect(radio, &QAbstractButton::toggled, this, [radio] { tabStopOnChecked(radio); });
        }
    }
    // The focus chain is a ring, so the walk ends on returning to the dialog. The dialog is not
    // shown yet, hence isVisibleTo rather than isVisible; isAncestorOf leaves out widgets that sit
    // in a separate window.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this) && isAncestorOf(w)) {
            w->setFocus(Qt::TabFocusReason);
            break;
        }
}

// textEdited and activated follow user actions only, unlike textChanged and currentIndexChanged.
// Item views have no such signal for selections, so eventFilter marks the view during input and
// the handler checks the mark. A control of another type gets its id but sends no notices.
void Dialog::AddControl(int id, QWidget* control)
{
    SetDlgCtrlID(control, id);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        m_notices.push_back(
            connect(button, &QAbstractButton::clicked, this, [this, button] { notify(button, BN_CLICKED); }));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        m_notices.push_back(connect(edit, &QLineEdit::textEdited, this, [this, edit] { notify(edit, EN_CHANGE); }));
        edit->installEventFilter(this);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // activated also fires when the user picks the item that is already current, so
        // CBN_SELCHANGE does not prove a change.
        m_notices.push_back(connect(combo, &QComboBox::activated, this, [this, combo] {
            notify(combo, CBN_SELCHANGE);
            notify(combo, CBN_SELENDOK);
        }));
        combo->view()->parentWidget()->installEventFilter(this); // the drop-down container
    } else if (auto* view = qobject_cast<QAbstractItemView*>(control)) {
        // Keys reach the view itself, mouse events its viewport, so both are watched.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        // Binds to the selection model the view has at this moment. The view needs its model
        // before AddControl, and a later setModel brings a new selection model that is not
        // connected here.
        m_notices.push_back(connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this, view] {
            if (view->property(kUserInputProperty).toBool())
                notify(view, LBN_SELCHANGE);
        }));
        m_notices.push_back(
            connect(view, &QAbstractItemView::doubleClicked, this, [this, view] { notify(view, LBN_DBLCLK); }));
    }
}

QWidget* Dialog::GetDlgItem(int id) const { return GetDescendantWindow(this, id); }

void Dialog::NextDlgCtrl() { focusNextPrevChild(true); }

void Dialog::PrevDlgCtrl() { focusNextPrevChild(false); }

void Dialog::GotoDlgCtrl(QWidget* control)
{
    if (control)
        control->setFocus(Qt::TabFocusReason);
}

bool Dialog::OnInitDialog() { return true; }

// An override has to pass the ids it does not handle to the base, or IDOK and IDCANCEL no longer
// end the dialog.
bool Dialog::OnCommand(UINT id, UINT code)
{
    if (code != BN_CLICKED)
        return false;
    if (id == static_cast<UINT>(IDOK)) {
        OnOK();
        return true;
    }
    if (id == static_cast<UINT>(IDCANCEL)) {
        OnCancel();
        return true;
    }
    return false;
}

void Dialog::OnOK() { EndDialog(IDOK); }

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT Dialog::windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_COMMAND:
        handled = OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_NEXTDLGCTL:
        // A nonzero low word of lParam means wParam holds a control's pointer; otherwise wParam is
        // a direction, nonzero for previous and zero for next.
        if (LOWORD(static_cast<WPARAM>(lParam)))
            GotoDlgCtrl(reinterpret_cast<QWidget*>(wParam));
        else if (wParam)
            PrevDlgCtrl();
        else
            NextDlgCtrl();
        return 0;
    default:
        handled = false;
        return 0;
    }
}

// QDialog::reject is not called, so an OnCancel override can keep the dialog open. EndDialog goes
// straight to done and therefore does not come back here.
void Dialog::reject() { SendMessage(this, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

bool Dialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        // One notice per change: Qt may repeat a focus-in while the window becomes active.
        const bool in = type == QEvent::FocusIn;
        // An unset property reads as false, so a focus-out before any focus-in is dropped.
        // FocusIn, FocusIn, FocusOut gives one EN_SETFOCUS and one EN_KILLFOCUS.
        if ((in || type == QEvent::FocusOut) && edit->property(kFocusNoticeProperty).toBool() != in) {
            edit->setProperty(kFocusNoticeProperty, in);
            notify(edit, in ? EN_SETFOCUS : EN_KILLFOCUS);
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(watched->parent());
               combo && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        // The drop-down container is a window whose parent is the combo box; its Show event marks
        // the opening of the list.
        if (type == QEvent::Show)
            notify(combo, CBN_DROPDOWN);
    } else if (isUserInput(type)) {
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view)
            view = qobject_cast<QAbstractItemView*>(watched->parent());
        if (view) {
            view->setProperty(kUserInputProperty, true);
            // The filter runs before the view handles the event, so the mark has to outlast this
            // call; the zero timer clears it back in the event loop. With the view as context, the
            // timer is dropped if the view dies first.
            QTimer::singleShot(0, view, [view] { view->setProperty(kUserInputProperty, false); });
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Dialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        bool hasDefault = false;
        // A hidden default button does not count. With a visible one, the key goes on to QDialog,
        // which clicks it.
        for (QPushButton* b : findChildren<QPushButton*>())
            hasDefault = hasDefault || (b->isDefault() && b->isVisible());
        if (!hasDefault) {
            SendMessage(this, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void Dialog::notify(QWidget* control, UINT code)
{
    // The id travels in the low 16 bits, so control ids have to fit in them.
    SendMessage(this, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(GetDlgCtrlID(control)), code),
                reinterpret_cast<LPARAM>(control));
}

QRect mapDialogUnits(const QFont& font, const QRect& units)
{
    const QFontMetrics fm(font);
    // Averages the 52 letters, rounding half up: a total of 390 gives 15, then (15 + 1) / 2 = 8.
    const int baseX =
        (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
    const int baseY = fm.height();
    const int left = mulDiv(units.x(), baseX, 4);
    const int top = mulDiv(units.y(), baseY, 8);
    // The edges are converted, not the size, so neighbouring rectangles still meet. With baseX 7,
    // x 3 and width 3 give edges 5 and 11, a width of 6, where the width alone would give 5.
    const int right = mulDiv(units.x() + units.width(), baseX, 4);
    const int bottom = mulDiv(units.y() + units.height(), baseY, 8);
    return QRect(left, top, right - left, bottom - top);
}

QString LabelName(const QString& text)
{
    QString name;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Skips the marker and copies the character after it, so "Save && E&xit" becomes "Save &
        // Exit". An '&' at the very end is kept.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        name += text[i];
    }
    return name;
}

void SetLabelFor(QLabel* label, QWidget* control)
{
    label->setBuddy(control);
    // The name is taken once; changing the label's text later does not update it.
    control->setAccessibleName(LabelName(label->text()));
}

void deleteAfterModals(QWidget* window)
{
    std::vector<QPointer<QDialog>> running;
    for (QDialog* dialog : window->findChildren<QDialog*>()) {
        if (dialog->isVisible() && dialog->isModal())
            running.emplace_back(dialog);
    }
    if (running.empty()) {
        window->deleteLater();
        return;
    }
    // One counter shared by all the handlers below: with two dialogs it goes from 2 to 0 and the
    // second destruction deletes the window. Ending a dialog is not enough, its owner has to
    // destroy it.
    auto left = std::make_shared<size_t>(running.size());
    for (const QPointer<QDialog>& dialog : running) {
        QObject::connect(dialog, &QObject::destroyed, window, [window, left] {
            if (--*left == 0)
                window->deleteLater();
        });
    }
    // the one opened last first
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        // Ending one dialog may destroy another, whose QPointer is then null. done bypasses
        // reject, so an OnCancel override cannot keep the dialog open.
        if (*it)
            (*it)->done(QDialog::Rejected);
    }
}

} // namespace tv::ui
