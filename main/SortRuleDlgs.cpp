/*
 * Lets the user add and delete mail sorting rules, runs them and shows the result, with spoken
 * messages along the way. The add and delete dialogs are started through Run, which opens the
 * database, loads what the dialog shows, and closes the database only after the modal loop,
 * because storing and deleting still need it. Texts are held in code page 932 and converted with
 * toQt and fromQt at the controls. The result dialog has no database and reads out the report it
 * was given; the two functions at the end work without a dialog of their own.
 */
#include "main/SortRuleDlgs.h"

#include "main/MailCommon.h"
#include "main/SortRules.h"
#include "main/SpokenCancel.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"
#include "platform/ui/QtText.h"
#include "shared/SpeechApi.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace tv::main {

using tv::cp::sj;
using namespace tv::ui;

namespace {

QString qu(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr int kPassSeconds = 3;
// The delete dialog's spoken waits end with the speech or a key, not with time.
constexpr int kDeleteWaitSeconds = 3000;

// Text that code page 932 holds in at most the given bytes.
class ByteLimitValidator : public QValidator {
public:
    ByteLimitValidator(size_t limit, QObject* parent) : QValidator(parent), m_limit(limit) {}
    // Returning Invalid rather than Intermediate makes the line edit refuse the keystroke. The
    // limit counts encoded bytes, not characters: with a limit of 10, five kanji of two bytes each
    // fit and a sixth, making 12, is refused.
    State validate(QString& input, int&) const override
    {
        const std::string utf8 = input.toStdString();
        return tv::cp::canEncode(utf8) && tv::cp::fromUtf8(utf8).size() <= m_limit ? Acceptable : Invalid;
    }

private:
    size_t m_limit;
};

// Frees a record array filled in by the database on whichever path the function returns. The list
// calls get the address of rows, so one owner serves one list call.
template <typename Record>
struct ArrayOwner {
    Record* rows = nullptr;
    ~ArrayOwner() { FreeRecordArray(rows); }
};

} // namespace

// ---- add ----

CSortCondAddDlg::CSortCondAddDlg(QWidget* parent) : Dialog(parent)
{
    setWindowTitle(qu("振り分け条件の追加"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(qu("振り分け条件"), this);
    auto* inner = new QVBoxLayout(group);
    auto* fieldLabel = new QLabel(qu("振り分け項目"), group);
    m_field = new QComboBox(group);
    auto* textLabel = new QLabel(qu("振り分け文字列"), group);
    m_text = new QLineEdit(group);
    // The validator holds back typing only. Text put in by setText can still be too long, which is
    // why addRule checks the result of buildSortRuleText.
    m_text->setValidator(new ByteLimitValidator(kMaxTextBytes, m_text));
    auto* boxLabel = new QLabel(qu("振り分けボックス"), group);
    m_box = new QComboBox(group);
    SetLabelFor(fieldLabel, m_field);
    SetLabelFor(textLabel, m_text);
    SetLabelFor(boxLabel, m_box);
    for (QWidget* w : std::initializer_list<QWidget*>{fieldLabel, m_field, textLabel, m_text, boxLabel, m_box})
        inner->addWidget(w);
    layout->addWidget(group);
    auto* buttons = new QDialogButtonBox(this);
    auto* add = buttons->addButton(qu("追加"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(qu("キャンセル"), QDialogButtonBox::RejectRole);
    add->setDefault(true);
    layout->addWidget(buttons);
    // The ids given here are the ones OnCommand compares, so a control without one could not be
    // told apart there.
    AddControl(IDC_FIELD, m_field);
    AddControl(IDC_TEXT, m_text);
    AddControl(IDC_BOX, m_box);
    AddControl(IDOK, add);
    AddControl(IDCANCEL, cancel);
}

// Returns -1 after a reported failure, 1 when there is no box to sort into, and otherwise the
// result of the dialog. m_boxes is only appended to, so each Run expects a fresh dialog object.
int CSortCondAddDlg::Run(const std::string& dbPath, const std::string& dataPath, const std::string& from,
                         const std::string& subject)
{
    SpokenMailDataUi ui(this);
    const std::string caption = sj("振り分け条件追加");
    if (m_db.Open(dbPath, dataPath, 0) != 0) {
        ui.message(sj("データベースのオープンに失敗しました 振り分け条件を追加することができません"), caption,
                   MB_ICONSTOP, true);
        return -1;
    }
    m_from = from;
    m_subject = subject;
    ArrayOwner<BoxRecord> boxes;
    int count = 0;
    if (m_db.ListBoxes(&boxes.rows, count) != 0) {
        ui.message(sj("データの取得に失敗しました 振り分け条件を追加することができません"), caption, MB_ICONSTOP, true);
        m_db.Close();
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // Boxes with an id below FirstUser are not offered as targets. The combo box is filled
        // from m_boxes in the same order, so its index is also the index into m_boxes.
        if (boxes.rows[i].BoxID >= boxValue(BoxId::FirstUser))
            m_boxes.push_back(boxes.rows[i]);
    }
    if (m_boxes.empty()) {
        ui.message(sj("振り分けボックスがありません 振り分けボックスを作成してください"), caption, MB_ICONWARNING,
                   true);
        m_db.Close();
        return 1;
    }
    int result = DoModal();
    // The rule is stored after the dialog has closed. Declining the question in addRule counts as
    // 0 too, so Run then still returns IDOK although nothing was added.
    if (result == IDOK)
        result = addRule(ui) == 0 ? result : -1;
    m_db.Close();
    return result;
}

// Builds the rule from the dialog's choice, confirms its description and stores it.
int CSortCondAddDlg::addRule(MailDataUi& ui)
{
    const std::string caption = sj("振り分け条件追加");
    // Index 1 is the subject because OnInitDialog adds the sender first and the subject second.
    // Anything else, including -1 for no selection, means the sender.
    const auto field = m_field->currentIndex() == 1 ? RuleField::Subject : RuleField::From;
    std::string stored;
    if (!buildSortRuleText(field, fromQt(m_text->text()), stored)) {
        ui.message(sj("振り分け文字列が長すぎます 振り分け条件を追加することができません"), caption, MB_ICONSTOP, true);
        return -1;
    }
    SortConditionRecord rule{};
    // The copy has no bound of its own and relies on buildSortRuleText having refused text that is
    // too long. The record starts zeroed, so the bytes after the text stay 0.
    std::memcpy(rule.Query, stored.data(), stored.size());
    // currentIndex is -1 when nothing is selected, and max turns that into the first box. Run has
    // already made sure that there is one.
    rule.BoxID = m_boxes[size_t(std::max(0, m_box->currentIndex()))].BoxID;
    const std::string question = describeSortRule(m_db, rule) + sj("します");
    if (ui.message(question, caption, MB_OKCANCEL | MB_ICONINFORMATION, true) != IDOK)
        return 0;
    if (m_db.AddSortCondition(rule) != 0) {
        ui.message(sj("振り分け条件の追加に失敗しました"), caption, MB_ICONSTOP, true);
        return -1;
    }
    return 0;
}

bool CSortCondAddDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_field->addItem(toQt(ruleFieldName(RuleField::From)));
    m_field->addItem(toQt(ruleFieldName(RuleField::Subject)));
    for (const BoxRecord& box : m_boxes)
        m_box->addItem(toQt(std::string(box.Name, strnlen(box.Name, sizeof box.Name))));
    m_field->setCurrentIndex(0);
    m_box->setCurrentIndex(0);
    m_text->setText(toQt(m_from));
    m_keyOperation.Attach(this, 1);
    return true;
}

bool CSortCondAddDlg::OnCommand(UINT id, UINT code)
{
    // Changing the field swaps in the sender or subject given to Run. Once the user has typed,
    // say, abc, both strings hold abc and the swap shows the same text again.
    if (id == IDC_FIELD && code == CBN_SELCHANGE) {
        m_text->setText(toQt(m_field->currentIndex() == 1 ? m_subject : m_from));
        return true;
    }
    if (id == IDC_TEXT && code == EN_CHANGE) {
        // What the user typed stays whichever field is chosen.
        m_from = m_subject = fromQt(m_text->text());
        return true;
    }
    return Dialog::OnCommand(id, code);
}

void CSortCondAddDlg::OnOK() { EndDialog(IDOK); }

void CSortCondAddDlg::OnCancel() { OnCancelSpoken(*this, kPassSeconds); }

// ---- delete ----

CSortCondDeleteDlg::CSortCondDeleteDlg(QWidget* parent) : Dialog(parent)
{
    setWindowTitle(qu("振り分け条件の削除"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(qu("削除する振り分け条件"), this);
    m_list = new QListWidget(this);
    // Several rules can be selected at once; OnOK collects them all before it asks.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SetLabelFor(label, m_list);
    layout->addWidget(label);
    layout->addWidget(m_list);
    auto* buttons = new QDialogButtonBox(this);
    auto* remove = buttons->addButton(qu("削除"), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(qu("キャンセル"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    AddControl(IDC_RULES, m_list);
    AddControl(IDOK, remove);
    AddControl(IDCANCEL, cancel);
}

int CSortCondDeleteDlg::Run(const std::string& dbPath, const std::string& dataPath)
{
    SpokenMailDataUi ui(this);
    const std::string caption = sj("振り分け条件削除");
    if (m_db.Open(dbPath, dataPath, 0) != 0) {
        ui.message(sj("データベースのオープンに失敗しました 振り分け条件の削除はできません"), caption, MB_ICONSTOP,
                   true);
        return -1;
    }
    ArrayOwner<SortConditionRecord> rules;
    int count = 0;
    if (m_db.ListSortConditions(&rules.rows, count) != 0) {
        ui.message(sj("振り分け条件の取得に失敗しました 振り分け条件の削除はできません"), caption, MB_ICONSTOP, true);
        m_db.Close();
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        // Descriptions are made now, while the database is open. A rule with an empty description
        // is left out, so list rows match m_entries and not the array read from the database: if
        // the second of three rules is skipped, row 1 is the third rule.
        std::string description = describeSortRule(m_db, rules.rows[i]);
        if (!description.empty())
            m_entries.push_back({rules.rows[i].ConditionID, description});
    }
    int result = 1;
    if (m_entries.empty())
        ui.message(sj("削除する振り分け条件がありません"), caption, MB_ICONWARNING, true);
    else
        result = DoModal();
    m_db.Close();
    return result;
}

bool CSortCondDeleteDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    m_listBox.Attach(m_list);
    m_listBox.SetOptions(CPmxListBox::kDeleteAsEnter);
    for (const Entry& entry : m_entries)
        m_list->addItem(toQt(entry.description));
    // front() needs at least one entry, which holds because Run opens the dialog only when
    // m_entries is not empty. The first description is included because row 0 is selected next.
    const std::string prefix = sj("削除する振り分け条件の選択") + char(0xFE) + m_entries.front().description;
    m_listBox.SetFocusPrefix(prefix.c_str());
    m_list->setCurrentRow(0);
    m_list->setFocus();
    // False tells the dialog that the focus has already been set, so it does not move it to the
    // first control.
    return false;
}

bool CSortCondDeleteDlg::OnCommand(UINT id, UINT code)
{
    if (id == IDC_RULES && code == LBN_DBLCLK) {
        OnOK();
        return true;
    }
    return Dialog::OnCommand(id, code);
}

// With nothing selected the dialog announces that and closes; declining the question leaves it
// open with the selection intact. A rule that cannot be deleted is reported and the loop goes on
// with the next one.
void CSortCondDeleteDlg::OnOK()
{
    SpokenMailDataUi ui(this);
    const std::string caption = sj("振り分け条件削除");
    std::vector<int> chosen;
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->isSelected())
            chosen.push_back(m_entries[size_t(row)].conditionId);
    }
    if (chosen.empty()) {
        ui.announce(sj("削除できませんでした"), kDeleteWaitSeconds);
        EndDialog(IDOK);
        return;
    }
    if (ui.message(sj("削除しますか"), caption, MB_OKCANCEL | MB_ICONINFORMATION, true) != IDOK)
        return;
    for (int id : chosen) {
        if (m_db.DeleteSortCondition(id) != 0)
            ui.message(sj("振り分け条件の削除でエラーが発生しました"), caption, MB_ICONSTOP, true);
    }
    EndDialog(IDOK);
}

void CSortCondDeleteDlg::OnCancel() { OnCancelSpoken(*this, kDeleteWaitSeconds); }

// ---- result ----

CSortResultDlg::CSortResultDlg(QWidget* parent) : Dialog(parent)
{
    auto* layout = new QVBoxLayout(this);
    m_edit = new QPlainTextEdit(this);
    m_edit->setReadOnly(true);
    m_edit->setAccessibleName(qu("振り分け結果"));
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(qu("確認"), QDialogButtonBox::AcceptRole);
    m_ok->setDefault(true);
    layout->addWidget(buttons);
    AddControl(IDC_REPORT, m_edit);
    AddControl(IDOK, m_ok);
    // Both controls are watched so that moving between them speaks the matching text. The filter
    // passes the event on, and the controls still handle their own focus.
    m_edit->installEventFilter(this);
    m_ok->installEventFilter(this);
}

// Has to be called before the dialog is shown: OnInitDialog builds the title and the text from
// these values, and speakFocus reads them again at each focus change.
void CSortResultDlg::SetReport(const std::string& report, int total)
{
    m_report = report;
    m_total = total;
}

bool CSortResultDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    setWindowTitle(toQt(sj("振り分け実行(") + std::to_string(m_total) + sj("件 振り分けました)")));
    QString text = toQt(m_report);
    // Only the displayed copy loses its carriage returns; m_report keeps them for speakFocus.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_edit->setPlainText(text);
    m_ok->setFocus();
    return false;
}

bool CSortResultDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && (watched == m_edit || watched == m_ok)) {
        const int id = watched == m_ok ? IDOK : IDC_REPORT;
        // After the focus change itself, as the posted notice of the original.
        QTimer::singleShot(0, this, [this, id] { speakFocus(id); });
    }
    return Dialog::eventFilter(watched, event);
}

void CSortResultDlg::speakFocus(int id)
{
    // Whatever is still being spoken is cut off first, so quick moves between the button and the
    // report do not queue up.
    StopSpeech();
    if (id == IDOK) {
        const std::string text = std::to_string(m_total) + sj("件振り分けました") + char(0xFE) +
                                 sj("詳細は タブキーを押してください") + char(0xFE) + sj("確認");
        SpeakText(text.c_str(), 4, 1);
        return;
    }
    size_t start = 0;
    while (start < m_report.size()) {
        // The report is spoken one line at a time. The last line needs no newline: end becomes the
        // size, start goes one past it and the loop stops. For a, newline, b the pieces are a and
        // b.
        size_t end = m_report.find('\n', start);
        if (end == std::string::npos)
            end = m_report.size();
        const std::string line = m_report.substr(start, end - start);
        SpeakText(line.c_str(), 4, 0);
        start = end + 1;
    }
}

void CSortResultDlg::OnCancel() { OnCancelSpoken(*this, kPassSeconds); }

// ---- commands ----

int sortExecute(const std::string& dbPath, const std::string& dataPath, std::string& report)
{
    // Cleared first, so a database that cannot be opened gives 0 and an empty report instead of
    // the caller's old text.
    report.clear();
    CMailDatabase db;
    if (db.Open(dbPath, dataPath, 0) != 0)
        return 0;
    return runSortRules(db, report);
}

void deleteAllSortRules(MailDataUi& ui, const std::string& dbPath, const std::string& dataPath)
{
    if (ui.message(sj("全ての振り分け条件を削除しますか"), sj("振り分け条件削除"), MB_OKCANCEL | MB_ICONINFORMATION,
                   false) != IDOK) {
        ui.announce(sj("パス"), kPassSeconds);
        return;
    }
    ui.announce(sj("削除 実行"), kPassSeconds);
    CMailDatabase db;
    if (db.Open(dbPath, dataPath, 0) != 0)
        return;
    ArrayOwner<SortConditionRecord> rules;
    int count = 0;
    if (db.ListSortConditions(&rules.rows, count) != 0)
        return;
    // The ids come from the list read beforehand, so deleting rules does not disturb the loop. One
    // failed deletion does not stop the others.
    for (int i = 0; i < count; ++i)
        db.DeleteSortCondition(rules.rows[i].ConditionID);
}

} // namespace tv::main
