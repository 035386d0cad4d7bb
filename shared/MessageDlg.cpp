/*
 * Shows a modal message box that follows the Windows style bits and returns the id of the button
 * that answered it. Both entry functions go through runMessageDlg, which must set text, title,
 * style and timeout before DoModal, because OnInitDialog builds the window from them. The button
 * type picks one row of kButtonSets, and that row gives the captions, the results, the Escape
 * answer and whether Close works. Clicks, Escape and Close end in done(), which stops the timer;
 * the timeout stands in for a click on the default button.
 */
#include "shared/MessageDlg.h"

#include "platform/codepage/CodePage.h"
#include "platform/fonts/Fonts.h"
#include "platform/sound/Sound.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/QtText.h"
#include "shared/KeyOperation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <iterator>

using namespace tv::ui;

namespace {

// Position i describes the button with id kButton1 + i. The rows fill their buttons from the front
// without gaps, and the first is always there, which the choice of the default button relies on.
struct ButtonSet {
    const char* captions[3]; // UTF-8; null: hidden
    int results[3];
    int escape; // 0: Escape is ignored
};

// By button type (style & MB_TYPEMASK); unknown types use the first row.
const ButtonSet kButtonSets[] = {
    {{"OK", nullptr, nullptr}, {IDOK, 0, 0}, IDOK},
    {{"OK", "キャンセル", nullptr}, {IDOK, IDCANCEL, 0}, IDCANCEL},
    {{"中止(&A)", "再試行(&R)", "無視(&I)"}, {IDABORT, IDRETRY, IDIGNORE}, 0},
    {{"はい(&Y)", "いいえ(&N)", "キャンセル"}, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
    {{"はい(&Y)", "いいえ(&N)", nullptr}, {IDYES, IDNO, 0}, IDNO},
    {{"再試行(&R)", "キャンセル", nullptr}, {IDRETRY, IDCANCEL, 0}, IDCANCEL},
};

// Dialog units of the dialog's font in pixels.
QSize dialogUnits(const QFont& font, int x, int y) { return mapDialogUnits(font, QRect(0, 0, x, y)).size(); }

QStyle::StandardPixmap iconOf(unsigned style)
{
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        return QStyle::SP_MessageBoxCritical;
    case MB_ICONQUESTION:
        return QStyle::SP_MessageBoxQuestion;
    case MB_ICONEXCLAMATION:
        return QStyle::SP_MessageBoxWarning;
    case MB_ICONASTERISK:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_CustomBase;
    }
}

} // namespace

// The texts set here are initial ones: OnInitDialog replaces the message and the captions of the
// buttons it shows, while the window title stays when none is given.
CMessageDlg::CMessageDlg(QWidget* parent)
        : CBaseDialog(parent), m_icon(new QLabel(this)),
          m_label(new QLabel(this)), m_buttons{new QPushButton(QStringLiteral("OK"), this),
                                               new QPushButton(QStringLiteral("キャンセル"), this),
                                               new QPushButton(QStringLiteral("キャンセル"), this)},
          m_group(new QButtonGroup(this))
{
    setFont(tv::fonts::createFont(tv::cp::sj("ＭＳ Ｐゴシック"), 90));
    setWindowTitle(QStringLiteral("ﾒｯｾｰｼﾞ"));
    m_label->setText(QStringLiteral("メッセージ"));
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AddControl(kIcon, m_icon);
    AddControl(kText, m_label);
    // The buttons form one group: the arrow keys move between them.
    m_group->setExclusive(false);
    for (int i = 0; i < 3; ++i) {
        // An auto-default button becomes the default while it has the focus, so Enter and the
        // timeout act on the button the user moved to.
        m_buttons[i]->setAutoDefault(true);
        m_group->addButton(m_buttons[i]);
        AddControl(kButton1 + i, m_buttons[i]);
    }
}

CMessageDlg::~CMessageDlg() = default;

unsigned CMessageDlg::buttonType() const
{
    const unsigned type = m_style & MB_TYPEMASK;
    // The table has six rows, so a type of 6 or more is shown and answered as MB_OK.
    return type < std::size(kButtonSets) ? type : MB_OK;
}

bool CMessageDlg::closeEnabled() const
{
    // Close is disabled where Escape answers OK or No, or nothing.
    return kButtonSets[buttonType()].escape == IDCANCEL;
}

bool CMessageDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    const QStyle::StandardPixmap icon = iconOf(m_style);
    const QSize iconSize = dialogUnits(font(), 20, 20);
    if (icon != QStyle::SP_CustomBase) {
        const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        m_icon->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(side, side));
        m_icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_icon->setMinimumSize(iconSize);
    } else {
        // A hidden widget takes no room in a Qt layout, so the text starts at the left margin.
        m_icon->hide();
    }

    // Windows line breaks count as one.
    QString text = toQt(m_text);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_label->setText(text);
    setAccessibleDescription(text);
    if (!m_title.empty())
        setWindowTitle(toQt(m_title));

    const ButtonSet& set = kButtonSets[buttonType()];
    for (int i = 0; i < 3; ++i) {
        if (set.captions[i]) {
            m_buttons[i]->setText(QString::fromUtf8(set.captions[i]));
        } else {
            m_group->removeButton(m_buttons[i]);
            m_buttons[i]->hide();
        }
    }
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (closeEnabled())
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    // setWindowFlags hides a window that is already shown, so it belongs here, before the box
    // appears.
    setWindowFlags(flags);

    // The second or third button when asked for and shown, else the first.
    int index = (m_style & MB_DEFBUTTON2) ? 1 : (m_style & MB_DEFBUTTON3) ? 2 : 0;
    // Asking for a button that is not shown gives the first one, not the last shown: Yes/No with
    // MB_DEFBUTTON3 makes Yes the default.
    if (!set.captions[index])
        index = 0;
    m_buttons[index]->setDefault(true);
    m_buttons[index]->setFocus();

    // Icon and text side by side, the buttons centred below, in the template's measures; a text that
    // needs more room than the template's widens and heightens the box.
    const QSize margin = dialogUnits(font(), 10, 7);
    auto* top = new QHBoxLayout;
    top->setSpacing(dialogUnits(font(), 8, 0).width());
    top->addWidget(m_icon, 0, Qt::AlignTop);
    auto* textColumn = new QVBoxLayout;
    textColumn->setContentsMargins(0, dialogUnits(font(), 0, 6).height(), 0, 0);
    textColumn->addWidget(m_label);
    top->addLayout(textColumn, 1);
    m_label->setMinimumSize(dialogUnits(font(), 126, 8));

    auto* row = new QHBoxLayout;
    row->setSpacing(dialogUnits(font(), 6, 0).width());
    row->addStretch(1);
    for (QPushButton* button : m_buttons) {
        button->setMinimumSize(dialogUnits(font(), 50, 14));
        // isHidden tells whether the button itself was hidden; isVisible would be false for all
        // three as long as the box is not on screen.
        if (!button->isHidden())
            row->addWidget(button);
    }
    row->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    layout->setSpacing(dialogUnits(font(), 0, 9).height());
    layout->addLayout(top);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A timeout of 0 starts no timer. startTimer takes its milliseconds as an int, so larger
    // values are cut to the maximum: 3000000000 becomes 2147483647.
    if (m_timeout > 0)
        m_timerId = startTimer(static_cast<int>(std::min<uint32_t>(m_timeout, INT32_MAX)));
    return false;
}

bool CMessageDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (code != BN_CLICKED || id < kButton1 || id > kButton3)
        return CBaseDialog::OnCommand(id, code);
    done(kButtonSets[buttonType()].results[id - kButton1]);
    return true;
}

void CMessageDlg::OnCancel()
{
    // Abort/Retry/Ignore has 0 here, so Escape leaves that box open.
    if (const int result = kButtonSets[buttonType()].escape)
        done(result);
}

void CMessageDlg::done(int result)
{
    // The timer must not fire once an answer is given, so it is stopped before the base class ends
    // the dialog.
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
    CBaseDialog::done(result);
}

void CMessageDlg::closeEvent(QCloseEvent* event)
{
    if (closeEnabled())
        OnCancel();
    // The event is refused in either case, because the box ends through done(), with a result, and
    // not by its window closing.
    event->ignore();
}

void CMessageDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        CBaseDialog::timerEvent(event);
        return;
    }
    // Qt timers repeat; stopping this one at its first tick makes the timeout act once.
    killTimer(m_timerId);
    m_timerId = 0;
    m_timeout = 0;
    // The default button follows the focus among the push buttons, as it does in a dialog.
    for (QPushButton* button : m_buttons) {
        if (!button->isHidden() && button->isDefault()) {
            // The timeout is posted as a click on the default button, so OnCommand finds the same
            // result as for a real click.
            PostMessage(this, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(GetDlgCtrlID(button)), BN_CLICKED), 0);
            break;
        }
    }
}

namespace {

int runMessageDlg(const char* text, const char* title, unsigned style, unsigned timeout, bool spoken)
{
    // Widgets need a QApplication. Without one no box is shown and the answer is 0, which no shown
    // button gives.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;
    CMessageDlg dialog;
    if (spoken)
        dialog.setProperty(kSpeakingControlProperty, true);
    dialog.m_text = text ? text : "";
    if (title)
        dialog.m_title = title;
    dialog.m_style = style;
    dialog.m_timeout = timeout;
    // The sound comes first, because DoModal does not return until the box is answered; a style
    // without icon bits is silent.
    if (style & MB_ICONMASK)
        tv::sound::messageBeep(style & MB_ICONMASK);
    return dialog.DoModal();
}

} // namespace

int ShowMessageDlg(const char* text, const char* title, unsigned style, unsigned timeout)
{
    return runMessageDlg(text, title, style, timeout, false);
}

int ShowSpokenMessageDlg(const char* text, const char* title, unsigned style)
{
    return runMessageDlg(text, title, style, 0, true);
}
