/*
 * Implements the dialogs for find and replace, for picking or registering favourite searches, and
 * for editing one favourite. They share one flow: the caller's values go into members or an entry
 * array, OnInitDialog puts them into the widgets, and OnOK reads them back, while OnCancel leaves
 * them as they were. Find and replace keeps its history in the registry when a key path is set,
 * otherwise in lists owned by the caller. The favourites list chooses a slot after PrepareModal
 * has been called and edits slots without it; its rows hold the edits until OK.
 */
#include "editor/VelFindDlg.h"

#include "editor/EditPhrases.h"
#include "platform/codepage/CodePage.h"
#include "platform/ime/Ime.h"
#include "platform/keys/Keys.h"
#include "platform/profile/Profile.h"
#include "platform/ui/MessageIds.h"
#include "platform/ui/QtText.h"
#include "shared/SpeechApi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <fstream>

using tv::cp::sj;

namespace {

using tv::ui::toQt;
QString u(const char* utf8) { return QString::fromUtf8(utf8); }
using tv::ui::fromQt;

// "パス" (or another word), then a wait until speech ends, a key waits or limit seconds passed.
void speakAndWait(const char* word, int limit)
{
    tv::edit::say::SilenceSpeech();
    tv::edit::say::SayWord(word);
    WaitWhileSpeaking(limit);
}

QPushButton* button(QWidget* parent, const char* caption) { return new QPushButton(u(caption), parent); }

// The index is the stored method number. The favourites list recognises a method by the first
// character of its name in the row, so the first characters must stay different from one another.
const char* const kMethodNames[3] = {"文字種を区別しない", "完全一致", "正規表現"};

} // namespace

// ---- find and replace (810) ----

CVelFindDlg::CVelFindDlg(bool replace, QWidget* parent) : CBaseDialog(parent), m_replace(replace)
{
    auto* layout = new QVBoxLayout(this);
    auto* findLabel = new QLabel(u("検索する文字列"), this);
    m_find = new QComboBox(this);
    m_find->setEditable(true);
    // Qt must not add typed text to the list by itself; StoreHistory decides what enters it and in
    // which order.
    m_find->setInsertPolicy(QComboBox::NoInsert);
    m_find->lineEdit()->setMaxLength(256);
    tv::ui::SetLabelFor(findLabel, m_find);
    // The replace widgets are created in find mode too and hidden later, which lets the other
    // methods use m_replaceCombo without a null check.
    m_replaceLabel = new QLabel(u("置換する文字列"), this);
    m_replaceCombo = new QComboBox(this);
    m_replaceCombo->setEditable(true);
    m_replaceCombo->setInsertPolicy(QComboBox::NoInsert);
    tv::ui::SetLabelFor(m_replaceLabel, m_replaceCombo);
    m_exactBox = new QCheckBox(u("完全一致で検索する"), this);
    layout->addWidget(findLabel);
    layout->addWidget(m_find);
    layout->addWidget(m_replaceLabel);
    layout->addWidget(m_replaceCombo);
    layout->addWidget(m_exactBox);
    auto* row = new QHBoxLayout;
    m_ok = button(this, "実行");
    m_ok->setDefault(true);
    auto* cancel = button(this, "ｷｬﾝｾﾙ");
    m_clear = button(this, "履歴削除");
    row->addWidget(m_ok);
    row->addWidget(cancel);
    row->addWidget(m_clear);
    layout->addLayout(row);
    AddControl(IDC_FINDTEXT, m_find);
    AddControl(IDC_REPLACELABEL, m_replaceLabel);
    AddControl(IDC_REPLACETEXT, m_replaceCombo);
    AddControl(IDC_EXACT, m_exactBox);
    AddControl(tv::ui::IDOK, m_ok);
    AddControl(tv::ui::IDCANCEL, cancel);
    AddControl(IDC_CLEARHISTORY, m_clear);
}

// A non-empty path makes the registry the home of the histories and takes precedence over the
// lists. It has to be set before the dialog opens, because OnInitDialog reads the histories.
void CVelFindDlg::SetRegistryKey(HKEY root, const std::string& path)
{
    m_root = root;
    m_keyPath = path;
}

// A null exact leaves the current flag unchanged.
void CVelFindDlg::SetFindText(const std::string& text, const int* exact)
{
    m_findText = text;
    if (exact != nullptr)
        m_exact = *exact;
}

// Gives the values of the last OK; after a cancel these are still the ones set before.
void CVelFindDlg::GetFindText(std::string& text, int* exact) const
{
    text = m_findText;
    if (exact != nullptr)
        *exact = m_exact;
}

// The dialog keeps the pointer and rewrites the list on OK and on clearing, so the list must
// outlive it. Any replace list is dropped, and with a registry path the list is not used.
void CVelFindDlg::SetHistoryList(std::vector<std::string>* list)
{
    m_findList = list;
    m_replaceList = nullptr;
}

// Reads a history value, newest entry first as StoreHistory writes it. A missing value, a failed
// read or a type other than REG_MULTI_SZ gives an empty history.
std::vector<std::string> CVelFindDlg::ReadHistory(const char* name)
{
    std::vector<std::string> out;
    if (m_keyPath.empty())
        return out;
    CRegistryAccess reg;
    reg.SetKey(m_root, m_keyPath.c_str(), KEY_READ);
    const DWORD size = reg.GetValueSize(name);
    if (size == 0)
        return out;
    std::string bytes(size, '\0');
    DWORD type = 0;
    if (reg.GetBinary(name, &type, bytes.data(), size) == 0 || type != REG_MULTI_SZ)
        return out;
    // The value is a row of NUL-terminated strings closed by an empty one: "abc", NUL, "de", NUL,
    // NUL gives two entries. The loop also stops at kHistoryMax entries.
    for (size_t at = 0; at < bytes.size() && bytes[at] != '\0' && out.size() < kHistoryMax;) {
        const size_t end = bytes.find('\0', at);
        // A last string without its terminator is taken up to the end of the data.
        out.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

bool CVelFindDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    m_keyOperation.Attach(this, 1);
    auto fill = [](QComboBox* combo, const std::vector<std::string>& items) {
        for (const std::string& s : items)
            combo->addItem(toQt(s));
    };
    fill(m_find, m_keyPath.empty() ? (m_findList != nullptr ? *m_findList : std::vector<std::string>())
                                   : ReadHistory(m_replace ? "ReplaceFindHist" : "FindHist"));
    // Filling a combo box selects its first item. The selection is removed so that the field shows
    // the preset text and not the newest history entry.
    m_find->setCurrentIndex(-1);
    m_find->setEditText(toQt(m_findText));
    if (m_replace) {
        setWindowTitle(u("置換"));
        fill(m_replaceCombo, m_keyPath.empty()
                                 ? (m_replaceList != nullptr ? *m_replaceList : std::vector<std::string>())
                                 : ReadHistory("ReplaceHist"));
        m_replaceCombo->setCurrentIndex(-1);
        m_replaceCombo->setEditText(toQt(m_replaceText));
    } else {
        setWindowTitle(u("検索"));
        m_replaceLabel->hide();
        m_replaceCombo->hide();
    }
    m_exactBox->setChecked(m_exact != 0);
    // In find mode the replace combo is empty, so the find history alone decides.
    m_clear->setEnabled(m_find->count() > 0 || m_replaceCombo->count() > 0);
    m_find->setFocus();
    // By the convention of Windows dialogs, false says that the focus has been set here.
    return false;
}

// Moves the combo's current text to the front of its list, then saves the list. With x, y, z in
// the list and z in the field the result is z, x, y. Empty text adds no entry, but the list is
// still written.
void CVelFindDlg::StoreHistory(QComboBox* combo, const char* name, std::vector<std::string>* list)
{
    const QString text = combo->currentText();
    if (!text.isEmpty()) {
        // The comparison is exact and case-sensitive, so "Abc" and "abc" are separate entries.
        // Position 0 means the text is already in front and nothing has to move.
        const int at = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at != 0) {
            if (at > 0)
                combo->removeItem(at);
            combo->insertItem(0, text);
            // Removing an item can change what an editable combo shows; selecting the new first
            // item puts the text back in the field.
            combo->setCurrentIndex(0);
        }
    }
    if (!m_keyPath.empty()) {
        std::string bytes;
        for (int i = 0; i < combo->count() && i < kHistoryMax; ++i) {
            bytes += fromQt(combo->itemText(i));
            bytes += '\0';
        }
        // The additional NUL closes the multi-string value. An empty text is not added to the
        // history, since ReadHistory would take it for the end of the list.
        bytes += '\0';
        CRegistryAccess reg;
        reg.SetKey(m_root, m_keyPath.c_str(), KEY_ALL_ACCESS);
        reg.Create();
        reg.WriteValue(name, REG_MULTI_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
    } else if (list != nullptr) {
        list->clear();
        for (int i = 0; i < combo->count(); ++i)
            list->push_back(fromQt(combo->itemText(i)));
    }
}

// The texts are read into the members before StoreHistory rearranges the combos. In replace mode
// the search text goes to a history of its own, apart from that of plain find.
void CVelFindDlg::OnOK()
{
    m_findText = fromQt(m_find->currentText());
    StoreHistory(m_find, m_replace ? "ReplaceFindHist" : "FindHist", m_findList);
    if (m_replace) {
        m_replaceText = fromQt(m_replaceCombo->currentText());
        StoreHistory(m_replaceCombo, "ReplaceHist", m_replaceList);
    }
    m_exact = m_exactBox->isChecked() ? 1 : 0;
    EndDialog(tv::ui::IDOK);
}

void CVelFindDlg::ClearHistory()
{
    // Clearing an editable combo box also empties its edit field, so both texts are saved first
    // and put back afterwards.
    const QString findText = m_find->currentText(), replaceText = m_replaceCombo->currentText();
    m_find->clear();
    m_replaceCombo->clear();
    m_find->setEditText(findText);
    m_replaceCombo->setEditText(replaceText);
    if (!m_keyPath.empty()) {
        CRegistryAccess reg;
        reg.SetKey(m_root, m_keyPath.c_str(), KEY_ALL_ACCESS);
        // Only the histories of the current mode are deleted: replace removes its two values, find
        // leaves those alone and removes its own.
        if (m_replace) {
            reg.DeleteValue("ReplaceFindHist");
            reg.DeleteValue("ReplaceHist");
        } else {
            reg.DeleteValue("FindHist");
        }
    } else {
        if (m_findList != nullptr)
            m_findList->clear();
        if (m_replaceList != nullptr)
            m_replaceList->clear();
    }
    speakAndWait("削除", 1);
    m_ok->setDefault(true);
    // The focus leaves the clear button before it is disabled; Qt would otherwise move it from the
    // disabled button to a widget of its own choice.
    m_find->setFocus();
    m_clear->setEnabled(false);
}

// Handles the clear button here and passes other commands to the base class.
bool CVelFindDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (id == IDC_CLEARHISTORY && code == tv::ui::BN_CLICKED) {
        ClearHistory();
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

void CVelFindDlg::OnCancel()
{
    // The word is spoken before the dialog closes, with a wait of at most one second.
    speakAndWait("パス", 1);
    EndDialog(tv::ui::IDCANCEL);
}

// ---- favourite edit (813) ----

namespace {

// The inserted form goes into the search field, while the shown form is for the menu and has
// spaces to make bracket pairs readable: "[]" is listed as "[ ]".
struct MetaItem {
    const char* inserted;
    const char* shown;
    const char* description;
};
// The menu passes an item's index in this array to InsertMeta. The number 12 is repeated in the
// menu loop and in the bounds check, so the three must change together.
const MetaItem kMetaItems[12] = {
    {".", ".", "任意の文字にマッチ"},
    {"*", "*", "直前の正規表現の 0回以上のマッチ"},
    {"+", "+", "直前の正規表現の 1回以上のマッチ"},
    {"?", "?", "直前の正規表現の 0回または1回にマッチ"},
    {"[]", "[ ]", "列挙する文字のどれかにマッチ"},
    {"[^]", "[^ ]", "列挙する文字以外の文字にマッチ"},
    {"[-]", "[ - ]", "文字の範囲指定"},
    {"^", "^", "段落の最初にマッチ"},
    {"$", "$", "段落の終わりにマッチ"},
    {"|", "|", "この記号で区切られた表現のどちらかにマッチ"},
    {"()", "( )", "正規表現のグループ化"},
    {"\\", "\\", "メタ文字を通常文字として扱う"},
};

} // namespace

CVelFavEditDlg::CVelFavEditDlg(QWidget* parent) : CBaseDialog(parent)
{
    setWindowTitle(u("お気に入り検索の修正"));
    auto* layout = new QVBoxLayout(this);
    auto* titleLabel = new QLabel(u("検索タイトル"), this);
    m_titleField = new QLineEdit(this);
    tv::ui::SetLabelFor(titleLabel, m_titleField);
    auto* methodLabel = new QLabel(u("検索方法"), this);
    // The button's index is the method number, which OnInitDialog and OnOK rely on. Radio buttons
    // with the same parent exclude one another in Qt.
    for (int i = 0; i < 3; ++i)
        m_methods[i] = new QRadioButton(u(kMethodNames[i]), this);
    auto* textLabel = new QLabel(u("検索する文字列"), this);
    m_text = new QLineEdit(this);
    tv::ui::SetLabelFor(textLabel, m_text);
    m_meta = new QPushButton(this);
    m_meta->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    m_meta->setAccessibleName(u("メタ文字 参照メニュー"));
    auto* note = new QLabel(u("※F1 で正規表現メタ文字の参照メニューが開きます"), this);
    layout->addWidget(titleLabel);
    layout->addWidget(m_titleField);
    layout->addWidget(methodLabel);
    for (QRadioButton* r : m_methods)
        layout->addWidget(r);
    layout->addWidget(textLabel);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(m_text);
    textRow->addWidget(m_meta);
    layout->addLayout(textRow);
    layout->addWidget(note);
    auto* row = new QHBoxLayout;
    auto* ok = button(this, "登録");
    ok->setDefault(true);
    auto* cancel = button(this, "ｷｬﾝｾﾙ");
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    AddControl(IDC_FAVTITLE, m_titleField);
    AddControl(IDC_METHOD0, m_methods[0]);
    AddControl(IDC_METHOD1, m_methods[1]);
    AddControl(IDC_METHOD2, m_methods[2]);
    AddControl(IDC_FAVTEXT, m_text);
    AddControl(IDC_META, m_meta);
    AddControl(tv::ui::IDOK, ok);
    AddControl(tv::ui::IDCANCEL, cancel);
}

// Runs the dialog on copies and writes the results back to the three arguments on OK alone; after
// a cancel the caller's values are unchanged.
int CVelFavEditDlg::EditFavorite(std::string& title, int& method, std::string& text)
{
    m_title = title;
    m_method = method;
    m_textValue = text;
    const int result = DoModal();
    if (result == tv::ui::IDOK) {
        title = m_title;
        method = m_method;
        text = m_textValue;
    }
    return result;
}

bool CVelFavEditDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    m_keyOperation.Attach(this, 1);
    m_titleField->setText(toQt(m_title));
    m_text->setText(toQt(m_textValue));
    // A method outside 0 to 2 leaves the buttons unchecked; if the user does not pick one, OnOK
    // stores 0.
    if (m_method >= 0 && m_method < 3)
        m_methods[m_method]->setChecked(true);
    // the lower right corner on the parent's lower right corner
    if (QWidget* p = parentWidget()) {
        // The size must be settled before width and height are used, as the layout has not been
        // applied to a shown window yet. With the parent's corner at 900, 700 and a size of 300 by
        // 200 the dialog goes to 600, 500.
        adjustSize();
        const QPoint corner = p->mapToGlobal(p->rect().bottomRight());
        move(corner - QPoint(width(), height()));
    }
    m_titleField->setFocus();
    return false;
}

// Appends the item to the end of the search text, wherever the cursor was, and leaves the cursor
// in front of it: "abc" with "[]" becomes "abc[]" with the cursor at 3. An index outside the table
// is ignored.
void CVelFavEditDlg::InsertMeta(int item)
{
    if (item < 0 || item >= 12)
        return;
    const QString text = m_text->text();
    const int start = static_cast<int>(text.size());
    // An empty selection at the end moves the cursor there and drops any existing selection, which
    // the insertion would otherwise replace.
    m_text->setSelection(start, 0);
    m_text->insert(u(kMetaItems[item].inserted)); // an undoable edit of the field
    tv::edit::say::SayWord("メタ文字 挿入");
    m_text->setFocus();
    m_text->setCursorPosition(start);
}

void CVelFavEditDlg::OpenMetaMenu()
{
    tv::edit::say::SilenceSpeech();
    tv::edit::say::SayWord("メタ文字 参照メニュー");
    QMenu menu(this);
    for (int i = 0; i < 12; ++i) {
        // Qt shows the part behind the tab in a second column, as it does with shortcuts, so the
        // descriptions line up.
        QAction* a = menu.addAction(u(kMetaItems[i].shown) + QLatin1Char('\t') + u(kMetaItems[i].description));
        a->setData(1000 + i);
    }
    const QPoint at = m_meta->mapToGlobal(m_meta->rect().bottomRight());
    // The menu's right edge is lined up with the button's. The size hint supplies the width
    // because the menu has not been shown yet. The call returns when an item is chosen, or with
    // null when the menu is dismissed.
    QAction* chosen = menu.exec(at - QPoint(menu.sizeHint().width(), 0));
    if (chosen != nullptr)
        InsertMeta(chosen->data().toInt() - 1000);
}

bool CVelFavEditDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (id == IDC_META && code == tv::ui::BN_CLICKED) {
        OpenMetaMenu();
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

bool CVelFavEditDlg::preTranslateMessage(tv::ui::MSG& msg)
{
    // F1 is taken before the focused field sees it, so the menu opens from wherever the focus is
    // in the dialog. True marks the key as used.
    if (msg.message == tv::ui::WM_KEYDOWN && msg.wParam == static_cast<tv::ui::WPARAM>(tv::keys::VK_F1)) {
        OpenMetaMenu();
        return true;
    }
    return CBaseDialog::preTranslateMessage(msg);
}

void CVelFavEditDlg::OnOK()
{
    m_title = fromQt(m_titleField->text());
    m_textValue = fromQt(m_text->text());
    // -1 stands for no checked button, which becomes method 0 below.
    m_method = -1;
    for (int i = 0; i < 3; ++i)
        if (m_methods[i]->isChecked())
            m_method = i;
    if (m_method < 0)
        m_method = 0;
    EndDialog(tv::ui::IDOK);
}

void CVelFavEditDlg::OnCancel()
{
    speakAndWait("パス", 3);
    EndDialog(tv::ui::IDCANCEL);
}

// ---- favourite list (812) ----

CVelFavFindDlg::CVelFavFindDlg() : CBaseDialog(nullptr) {}

// The entry array belongs to the caller, must hold kSlots entries and outlive the dialog; null
// gives rows without content. The parent view is also kept for switching its input method.
CVelFavFindDlg::CVelFavFindDlg(VelFavEntry* entries, QWidget* parentView)
        : CBaseDialog(parentView), m_entries(entries), m_view(parentView)
{
    setWindowTitle(u("お気に入り検索"));
    auto* layout = new QVBoxLayout(this);
    m_heading = new QLabel(u("お気に入り検索"), this);
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({u("ｷｰ"), u("検索タイトル"), u("検索方法"), u("検索する文字列")});
    m_list->setAccessibleName(u("お気に入り検索"));
    m_hint = new QLabel(u("※検索項目を選択するか、直接コマンドを入力してください"), this);
    layout->addWidget(m_heading);
    layout->addWidget(m_list);
    layout->addWidget(m_hint);
    auto* row = new QHBoxLayout;
    m_buttons[0] = button(this, "修正");
    m_buttons[1] = button(this, "登録終了");
    m_buttons[2] = button(this, "ｷｬﾝｾﾙ");
    for (QPushButton* b : m_buttons)
        row->addWidget(b);
    layout->addLayout(row);
    AddControl(IDC_HEADING, m_heading);
    AddControl(IDC_FAVLIST, m_list);
    AddControl(IDC_MODIFY, m_buttons[0]);
    AddControl(tv::ui::IDOK, m_buttons[1]);
    AddControl(tv::ui::IDCANCEL, m_buttons[2]);
    AddControl(IDC_HINT, m_hint);
    // Activating a row, by Enter or a double click depending on the platform, chooses it or edits
    // it. The mode is read at that moment, because PrepareModal sets it after construction.
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const int index = m_list->indexOfTopLevelItem(item);
        if (m_selectionMode)
            Choose(index);
        else
            EditRow(index);
    });
}

// Splits a stored value into title, method and text. The value "Mail",2,[0-9]+ with its quotes has
// the closing quote at 5, so the title is Mail, the tail starts at 7, the method is 2 and the text
// is the rest. A value starting with a comma has no title. Other beginnings return false with the
// entry cleared.
bool CVelFavFindDlg::ParseFavorite(const std::string& value, VelFavEntry& e)
{
    e = {};
    size_t tail = 0;
    if (!value.empty() && value[0] == ',') {
        tail = 1;
    } else if (!value.empty() && value[0] == '"') {
        // The title ends at the first quote followed by a comma. Without such a pair it ends at
        // the last quote, or takes the whole rest if the opening quote is the only one, and the
        // entry has no text.
        const size_t close = value.find("\",", 1);
        if (close == std::string::npos) {
            const size_t last = value.rfind('"');
            e.title = value.substr(1, last > 0 ? last - 1 : std::string::npos);
            return true;
        }
        e.title = value.substr(1, close - 1);
        tail = close + 2;
    } else {
        return false;
    }
    // The method must be a single digit from 0 to 2 followed by a comma. If not, the title is kept
    // and the text stays empty. The text is the unsplit remainder, so it may contain commas and
    // quotes itself.
    if (tail + 1 < value.size() && value[tail] >= '0' && value[tail] <= '2' && value[tail + 1] == ',') {
        e.method = value[tail] - '0';
        e.text = value.substr(tail + 2);
    }
    return true;
}

// Fills the entries from the keys find1, find2 and so on of the section "Find", key number n going
// to entry n - 1. All entries are cleared first, so slots without a key end up empty. A missing
// file is created empty, together with its directory. The result is 1 in every case.
int CVelFavFindDlg::LoadFavorites(const std::string& iniPath, VelFavEntry* entries, int count)
{
    for (int i = 0; i < count; ++i)
        entries[i] = {};
    std::error_code ec;
    const std::filesystem::path path(iniPath);
    if (!std::filesystem::exists(path, ec)) {
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream(path, std::ios::binary).flush();
    }
    std::vector<char> buffer(65536);
    const auto n = tv::profile::GetPrivateProfileSection(
        "Find", buffer.data(), static_cast<tv::profile::DWORD>(buffer.size()), iniPath.c_str());
    // The section arrives as NUL-separated lines of key and value; adding the line's length and
    // its terminator leads to the next one.
    for (size_t at = 0; at < n;) {
        const std::string line(buffer.data() + at);
        at += line.size() + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        // Key names are compared without regard to case, so Find3 and FIND3 name the same slot.
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key.rfind("find", 0) != 0)
            continue;
        int slot = 0;
        try {
            size_t used = 0;
            slot = std::stoi(key.substr(4), &used);
            // The number must reach to the end of the key: find3x is ignored. A key with no
            // number, or one too large for an int, makes stoi throw and is skipped as well.
            if (used != key.size() - 4)
                continue;
        } catch (const std::exception&) {
            continue;
        }
        if (slot < 1 || slot > count)
            continue;
        ParseFavorite(line.substr(eq + 1), entries[slot - 1]);
    }
    return 1;
}

// Opens the view's input method again if PrepareModal closed it. This happens in the destructor,
// so it does not matter how the dialog ended.
CVelFavFindDlg::~CVelFavFindDlg()
{
    if (m_imeWasOpen && m_view != nullptr)
        tv::ime::setOpen(m_view, true);
}

// Switches to choosing a slot and must run before the dialog opens, since OnInitDialog lays out
// the window by this mode. The chosen slot starts as -1, which remains after a cancel.
void CVelFavFindDlg::PrepareModal()
{
    m_selectionMode = true;
    m_chosen = -1;
    // The flag test keeps a second call from losing the fact that the input method was open at
    // first.
    if (m_view != nullptr && !m_imeWasOpen && tv::ime::isOpen(m_view)) {
        m_imeWasOpen = true;
        tv::ime::setOpen(m_view, false);
    }
}

// Writes columns 1 to 3 and leaves the key label in column 0. The method is shown only together
// with a search text, so an empty slot does not look like a configured one.
void CVelFavFindDlg::FillRow(int row, const VelFavEntry& e)
{
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    item->setText(1, toQt(e.title));
    const bool has = !e.text.empty();
    item->setText(2, has ? u(kMethodNames[std::clamp(e.method, 0, 2)]) : QString());
    item->setText(3, has ? toQt(e.text) : QString());
}

bool CVelFavFindDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    m_keyOperation.Attach(this, 1);
    // Column widths are counted in full-width characters of the list's own font, so they grow with
    // the font size.
    const int square = m_list->fontMetrics().horizontalAdvance(u("■"));
    const int widths[4] = {3, 16, 8, 128};
    for (int i = 0; i < kSlots; ++i) {
        // The labels follow the keyboard row: slot 0 is "1", slot 9 is "0", slot 10 is "1+Ctrl"
        // and slot 19 is "0+Ctrl". They must agree with the slot calculation in
        // preTranslateMessage.
        const QString key = QString::number((i + 1) % 10) + (i >= 10 ? QStringLiteral("+Ctrl") : QString());
        // The list passed as parent takes the item in and owns it, so the pointer need not be
        // kept.
        auto* item = new QTreeWidgetItem(m_list, {key});
        (void)item;
        if (m_entries != nullptr)
            FillRow(i, m_entries[i]);
    }
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, widths[c] * square);
    m_list->setCurrentItem(m_list->topLevelItem(0));
    if (!m_selectionMode) {
        setWindowTitle(u("お気に入り検索の登録"));
        m_heading->setText(u("登録キー"));
        m_hint->hide();
    } else {
        for (QPushButton* b : m_buttons)
            b->hide();
    }
    m_list->setFocus();
    return false;
}

// Ends the dialog with OK and the slot. The slot is -1 when the list has no current row.
void CVelFavFindDlg::Choose(int slot)
{
    m_chosen = slot;
    EndDialog(tv::ui::IDOK);
}

// Edits the row's visible texts, which serve as the working copy while the dialog is open. The
// caller's entries are written in OnOK alone, so a cancel discards these edits too.
void CVelFavFindDlg::EditRow(int row)
{
    if (row < 0 || row >= kSlots)
        return;
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    std::string title = fromQt(item->text(1)), text = fromQt(item->text(3));
    int method = 0;
    // The row holds the method's name, not its number, so it is looked up by the first character.
    // An empty cell gives method 0.
    for (int i = 0; i < 3; ++i)
        if (!item->text(2).isEmpty() && item->text(2).at(0) == u(kMethodNames[i]).at(0))
            method = i;
    CVelFavEditDlg dlg(this);
    // The braces fill the entry in the order title, text, method, which differs from the argument
    // order of EditFavorite.
    if (dlg.EditFavorite(title, method, text) == tv::ui::IDOK)
        FillRow(row, {title, text, method});
    m_list->setFocus();
}

bool CVelFavFindDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (id == IDC_MODIFY && code == tv::ui::BN_CLICKED) {
        EditRow(m_list->indexOfTopLevelItem(m_list->currentItem()));
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

// In choosing mode a digit key picks a slot at once, from the main row or the number pad, before
// the list can use it for its own keyboard search. When registering, the keys go to the base
// class.
bool CVelFavFindDlg::preTranslateMessage(tv::ui::MSG& msg)
{
    using namespace tv::keys;
    if (m_selectionMode && msg.message == tv::ui::WM_KEYDOWN) {
        const int vk = static_cast<int>(msg.wParam);
        int digit = -1;
        if (vk >= '0' && vk <= '9')
            digit = vk - '0';
        else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
            digit = vk - VK_NUMPAD0;
        const unsigned mods = currentModifiers();
        // Ctrl is the one modifier allowed; a digit with another modifier is passed on.
        if (digit >= 0 && (mods & ~kCtrl) == 0) {
            // accelerator table 108: 1-9, 0 give slots 0-9; with Ctrl 10-19
            const int slot = (digit == 0 ? 9 : digit - 1) + ((mods & kCtrl) != 0 ? 10 : 0);
            Choose(slot);
            return true;
        }
        if ((vk == VK_RETURN) && msg.hwnd == m_list) {
            Choose(m_list->indexOfTopLevelItem(m_list->currentItem()));
            return true;
        }
    }
    return CBaseDialog::preTranslateMessage(msg);
}

// In choosing mode OK picks the current row. Otherwise all rows are copied back to the caller's
// entries, and a row without search text gets method 0 whatever was selected for it.
void CVelFavFindDlg::OnOK()
{
    if (m_selectionMode) {
        Choose(m_list->indexOfTopLevelItem(m_list->currentItem()));
        return;
    }
    if (m_entries != nullptr)
        for (int i = 0; i < kSlots; ++i) {
            QTreeWidgetItem* item = m_list->topLevelItem(i);
            VelFavEntry& e = m_entries[i];
            e.title = fromQt(item->text(1));
            e.text = fromQt(item->text(3));
            e.method = 0;
            for (int k = 0; k < 3; ++k)
                if (!e.text.empty() && !item->text(2).isEmpty() && item->text(2).at(0) == u(kMethodNames[k]).at(0))
                    e.method = k;
        }
    EndDialog(tv::ui::IDOK);
}

void CVelFavFindDlg::OnCancel()
{
    speakAndWait("パス", 1);
    EndDialog(tv::ui::IDCANCEL);
}
