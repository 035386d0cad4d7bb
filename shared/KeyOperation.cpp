/*
 * Puts a dialog under keyboard operation and shows its validation messages. Attach walks the focus
 * chain, creates a filter for each control of a kind it handles and keeps it in m_controls until
 * Detach or the next Attach destroys it. The mode flag it sets decides which kinds are taken, how
 * the filters act and whether ShowGuide puts up a guide or a message box. A guide stays up until
 * ClosePopup, which the filters call on the next key press or click.
 */
#include "shared/KeyOperation.h"

#include "platform/codepage/CodePage.h"
#include "platform/sound/Sound.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowClass.h"
#include "shared/SpeechApi.h"
#include "shared/WindowOperation.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeView>

namespace {

constexpr std::string_view kGuideClass = "VEL_GuideClass";
constexpr int kNotificationsSpokenItem = 28;

using tv::ui::toQt;

// The edit inside a combo box or spin box belongs to that control.
bool isInnerEdit(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    return qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent);
}

} // namespace

// The control must lie inside the dialog, since mapTo works only towards an ancestor; the guide
// goes 2 pixels below its lower left corner.
CKeyGuideWnd::CKeyGuideWnd(QWidget* dialog, QWidget* control, const char* text) : QWidget(dialog)
{
    static const bool registered = tv::ui::registerWindowClass(kGuideClass);
    (void)registered;
    setObjectName(QStringLiteral("VEL_GuideWnd"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setEnabled(false);

    const std::string all = text ? text : "";
    // Without a line feed, npos makes the first part the whole text. A text that ends in its only
    // line feed has an empty second part and gets a one-line box.
    const std::size_t lf = all.find('\n');
    const std::string first = all.substr(0, lf);
    const std::string second = lf == std::string::npos ? std::string() : all.substr(lf + 1);
    m_first = toQt(first);
    m_second = toQt(second);

    setFont(dialog->font());
    const QFontMetrics fm(font());
    const int height = fm.height();
    QSize size;
    if (second.empty()) {
        size = {fm.horizontalAdvance(m_first) + 20, height + 10};
    } else {
        // The longer line by bytes decides the width; on a tie the second.
        const QString& longer = first.size() > second.size() ? m_first : m_second;
        // With a font height of 12 the first line starts at 5, the second at 21, and the box is 38
        // high, which leaves 5 below; a single line gets 22.
        m_secondTop = height + 9;
        size = {fm.horizontalAdvance(longer) + 20, 2 * height + 14};
    }
    const QPoint bottomLeft = control->mapTo(dialog, QPoint(0, control->height()));
    setGeometry(QRect(QPoint(bottomLeft.x(), bottomLeft.y() + 2), size));
    raise();
    show();
}

void CKeyGuideWnd::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(255, 255, 0));
    painter.setPen(Qt::black);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QColor(255, 0, 0));
    const int ascent = QFontMetrics(font()).ascent();
    painter.drawText(QPoint(10, 5 + ascent), m_first);
    if (!m_second.isEmpty())
        painter.drawText(QPoint(10, m_secondTop + ascent), m_second);
}

CKeyOperation::~CKeyOperation()
{
    ClosePopup();
    if (m_attached)
        Detach();
}

void CKeyOperation::Take(std::unique_ptr<CKeyControl> control, QWidget* window)
{
    if (control->SubclassWindow(window))
        m_controls.push_back(std::move(control));
}

int CKeyOperation::Attach(QWidget* dialog, int readSetting)
{
    Detach();
    // The flag is set before the walk, because the walk asks it which kinds to take.
    m_enabled = 1;
    if (readSetting && !IsWindowOperationOn())
        m_enabled = 0;
    for (QWidget* w = dialog->nextInFocusChain(); w && w != dialog; w = w->nextInFocusChain()) {
        if (!dialog->isAncestorOf(w) || w->property(kSpeakingControlProperty).toBool() ||
            dynamic_cast<tv::ui::MessageTarget*>(w))
            continue;
        if (qobject_cast<QPushButton*>(w)) {
            Take(std::make_unique<CKeyPushButton>(this), w);
        } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
            if (radio->autoExclusive() || radio->group())
                Take(std::make_unique<CKeyRadioButton>(this), w);
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            if (!check->isTristate())
                Take(std::make_unique<CKeyCheckBox>(this), w);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (combo->isEditable())
                Take(std::make_unique<CKeyEditCombo>(this), w);
            else
                Take(std::make_unique<CKeyDropListCombo>(this), w);
        } else if (qobject_cast<QListView*>(w)) {
            Take(std::make_unique<CKeyListBox>(this), w);
        } else if (!m_enabled) {
            // The kinds above are filtered even with the mode off: push buttons, radio buttons and
            // check boxes then still take the full-width space as Space. The kinds below have
            // filters that do not ask the flag, so they are created only with the mode on.
            continue;
        } else if (qobject_cast<QTreeView*>(w) || qobject_cast<QTableView*>(w)) {
            Take(std::make_unique<CKeyListCtrl>(this), w);
        } else if (qobject_cast<QLineEdit*>(w) && !isInnerEdit(w)) {
            Take(std::make_unique<CKeyEdit>(this), w);
        } else if (qobject_cast<QAbstractSpinBox*>(w)) {
            auto edit = std::make_unique<CKeyEdit>(this);
            edit->SetUpDownBuddy(true);
            Take(std::move(edit), w);
        }
    }
    // With no control taken over the mode goes off, and ShowGuide uses the message box.
    if (m_controls.empty())
        m_enabled = 0;
    m_dialog = dialog;
    m_attached = true;
    return m_enabled;
}

int CKeyOperation::Detach()
{
    if (!m_attached)
        return 0;
    m_controls.clear(); // each gives its control back
    m_dialog = nullptr;
    m_attached = false;
    return 1;
}

int CKeyOperation::SetListViewHandler(int id, KeyListCtrlHandler handler, void* context)
{
    // The handler is stored in the filter, so this has to follow Attach and be repeated after
    // another one. With the mode off no list view is filtered and the answer is 0.
    for (const auto& control : m_controls)
        if (auto* list = dynamic_cast<CKeyListCtrl*>(control.get());
            list && list->GetWindow() && tv::ui::GetDlgCtrlID(list->GetWindow()) == id) {
            list->SetEnterHandler(handler, context);
            return 1;
        }
    return 0;
}

void CKeyOperation::ClosePopup()
{
    if (CKeyGuideWnd* guide = m_guide) {
        // The pointer is cleared before the guide closes, so a call arriving meanwhile finds none
        // open. It also turns null by itself when the dialog destroys the guide as its child.
        m_guide = nullptr;
        guide->close();
        delete guide;
    }
}

void CKeyOperation::ShowGuide(QWidget* control, const char* text, const char* speechText)
{
    ClosePopup();
    // Detach leaves the flag as it was, so the dialog is checked too: a manager without one uses
    // the message box.
    if (m_enabled && m_dialog) {
        if (!control)
            return;
        tv::sound::messageBeep(tv::ui::MB_ICONEXCLAMATION);
        m_guide = new CKeyGuideWnd(m_dialog, control, text);
        if (speechText && SpeechGetStatus(kSpeechSetting, kNotificationsSpokenItem, 0) == 1) {
            StopSpeech();
            SpeakText(speechText, 4, 1);
        }
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, m_dialog ? m_dialog->windowTitle() : QString(), toQt(text ? text : ""),
                    QMessageBox::Ok, m_dialog);
    box.exec();
}

void CKeyOperation::ShowGuideById(int id, const char* text, const char* speechText)
{
    QWidget* control = m_dialog ? tv::ui::GetDescendantWindow(m_dialog, id) : nullptr;
    // An unknown id with the mode on ends here and leaves an open guide alone. Otherwise ShowGuide
    // takes the null, as the message box needs no control.
    if (!control && m_enabled && m_dialog)
        return;
    ShowGuide(control, text, speechText);
}
