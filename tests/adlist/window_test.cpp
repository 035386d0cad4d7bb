// The address book's window on a real address file, with the recording speech double: the list, the
// entry form, the dialogs, import and export, and the picker protocol through the module with a
// stand-in opener.

#include "adlist/AdConverter.h"
#include "adlist/AdDialogs.h"
#include "adlist/AdEditView.h"
#include "adlist/AdListFrame.h"
#include "adlist/AdListView.h"
#include "adlist/AddressNames.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"
#include "platform/ui/MessageBoxStyles.h"
#include "pmx/PmxHost.h"
#include "pmx/PmxTitleBar.h"
#include "shared/MessageDlg.h"
#include "shared/PmxEdit.h"
#include "tests/adlist/AdFixture.h"
#include "tests/platform/UiTest.h"
#include "tests/support/ModalTest.h"
#include "tests/support/PmxTestHost.h"
#include "tests/support/SpeechTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTimer>

#include <deque>
#include <functional>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tv::ui;
using tv::cp::sj;
using tv::test::SpeechLog;
using tv::test::waitFor;

namespace {

// Turns code page 932 text into UTF-8, so that it can be compared with the literals here and reads
// properly in failure messages.
std::string utf(const std::string& cp) { return tv::cp::toUtf8(cp); }

// Text committed by the input method, one character at a time, as typing gives it.
void type(QWidget* field, const QString& text)
{
    // The loop goes by UTF-16 units, so a character outside the basic plane would be sent as two
    // halves; the texts typed here have none.
    for (const QChar c : text) {
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QApplication::sendEvent(field, &commit);
    }
}

// True if one utterance since the last SpeechLog::clear() equals the text as a whole. A part of a
// longer utterance does not count.
bool heard(const char* utf8)
{
    const auto texts = SpeechLog::texts();
    return std::find(texts.begin(), texts.end(), std::string(utf8)) != texts.end();
}

// Answers the modal windows in the order they come up; records the message boxes' texts.
class Modals : public QObject {
public:
    using Act = std::function<void(QWidget*)>;
    // A modal window runs its own event loop inside the call that opened it, so the test is stuck
    // there until someone answers. The timer fires in that inner loop and does so. Answers
    // therefore have to be queued before the key or message that brings the window up.
    Modals()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }
    // An answer left over means that an expected window did not appear, and fails the test. Tests
    // that want this checked per step declare their Modals inside the loop.
    ~Modals() override { EXPECT_TRUE(m_acts.empty()) << m_acts.size() << " modal window(s) never came"; }
    Modals& then(Act act)
    {
        m_acts.push_back(std::move(act));
        return *this;
    }
    // A message box (or any dialog) ended with result.
    Modals& answer(int result)
    {
        // The cast is unchecked: the window that comes up here must be a QDialog.
        return then([result](QWidget* w) { static_cast<QDialog*>(w)->done(result); });
    }
    std::vector<std::string> boxes; // UTF-8 texts of the message boxes
    std::vector<unsigned> styles;

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        // A window stays active over many ticks, so the one already answered is passed over;
        // otherwise it would use up the answer meant for the next. The QPointer turns null when
        // that window is deleted, so a new window at the same address is still taken as new.
        if (!w || w == m_last.data() || m_acts.empty())
            return;
        // Remembered before the act runs, because an act may start an event loop in which poll()
        // is entered again for the same window.
        m_last = w;
        // Text and style are taken before the act, which may close the box.
        if (auto* box = dynamic_cast<CMessageDlg*>(w)) {
            boxes.push_back(utf(box->m_text));
            styles.push_back(box->m_style);
        }
        // The act leaves the queue before it is called, so if it brings up another modal window,
        // the nested poll() finds the next answer in front.
        Act act = std::move(m_acts.front());
        m_acts.pop_front();
        act(w);
    }
    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::deque<Act> m_acts;
};

// Chooses a file in the file dialog.
Modals::Act chooseFile(const fs::path& path)
{
    // The path is captured by value, since the act runs later, when the caller's temporary may be
    // gone.
    return [path](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path.string()));
        // "fileNameEdit" is the object name of the name field in Qt's own file dialog. Putting the
        // full path there fixes what is accepted, also for an export target that does not exist
        // yet.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(path.string()));
        // QFileDialog keeps accept() protected, so the slot is invoked by its name.
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

// The fixture keeps its own connection, book, to the file that the window works on. Tests use it
// to prepare entries and to read what was really stored, independently of what the list shows.
class AdWindowTest : public tv::test::SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        const fs::path file = tv::os::dataDir() / "MlAddres.mdb";
        ASSERT_FALSE(file.empty());
        fs::create_directories(file.parent_path());
        // A file left from an earlier run would bring its entries along, and the tests count on an
        // empty book with fresh groups.
        fs::remove(file);
        path = tv::os::fromFsPath(file);
        ASSERT_EQ(CAddressDatabase().CreateFromTemplate(tv::test::shippedTemplate().c_str(), path.c_str()), AD_OK);
        ASSERT_EQ(book.Open(path.c_str()), AD_OK);
        tv::test::setWindowOperation(0);
    }
    void TearDown() override
    {
        // A test may have closed the window itself, or not used open() at all; frame is null then
        // and there is nothing to destroy.
        if (frame)
            frame->DestroyAsFrame();
        // Destruction may finish only after events have run, so the window is waited for before
        // the base class tears down what it may still use.
        EXPECT_TRUE(waitFor([&] { return frame.isNull(); }));
        SpeechTest::TearDown();
    }

    int add(const char* yomi, const char* name, const char* mail, const char* note = "")
    {
        AddressRow row = tv::test::entry(yomi, name, mail, note);
        EXPECT_EQ(book.AddEntry(row), AD_OK);
        // AddEntry writes the new record number into the row, which is how callers get a key for
        // groups, stamps and later checks.
        return row.RecNo;
    }

    // The book opened as a popup of the host, its list focused.
    void open()
    {
        ASSERT_TRUE(tv::test::showActive(host));
        auto* f = new CAdListFrame;
        PmxParentInfo parent{&host, &host, &host};
        PmxContInfo info;
        info.flags[0] = PMXC0_BACK;
        f->SetParentInfo(&parent);
        f->SetContInfo(&info);
        ASSERT_TRUE(f->CreateAsFrame(&host, PMX_STYLE_FRAME));
        // Set only once creation has succeeded, so that after an earlier failure TearDown finds
        // null. It is a QPointer that watches the window without owning it.
        frame = f;
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
        // list() goes through frame, so this wait has to follow the assignment above. Keys sent
        // before the list has the focus would land elsewhere.
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == list(); }));
    }

    // Valid only while the window lives: after it has closed, frame is null and this would
    // dereference it.
    CAdListView* list() const { return frame->List(); }
    CAdEditView* form() const { return frame->Form(); }
    // A key through the window system to the book's window.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // With a dialog up, the key goes to that dialog. Sending it to the window handle rather
        // than to a widget lets Qt resolve shortcuts and focus as for a real key press.
        QWidget* target = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : frame.data();
        QTest::keyClick(target->windowHandle(), k, mods);
    }
    // The readings in the order the list shows them, so a test can check sorting and extraction
    // with one comparison.
    std::vector<std::string> readings() const
    {
        std::vector<std::string> out;
        for (const AddressItem& i : list()->Items())
            out.push_back(utf(i.reading));
        return out;
    }
    // The readings as stored in the file, sorted so that the order of the table does not matter.
    // Duplicates stay in, so the size of the result is also the number of entries.
    std::vector<std::string> storedReadings()
    {
        std::vector<std::string> out;
        AddressRow* rows = nullptr;
        int count = 0;
        EXPECT_EQ(book.ReadRows(rows, count, 0), AD_OK);
        for (int i = 0; i < count; ++i)
            out.push_back(utf(rows[i].Yomi));
        // ReadRows hands out an allocated array that the caller has to release with FreeRows; the
        // texts were copied out before.
        CAddressDatabase::FreeRows(rows);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string path;
    CAddressDatabase book;
    tv::test::PmxTestHost host;
    QPointer<CAdListFrame> frame;
};

} // namespace

TEST_F(AdWindowTest, AnEmptyBookSaysSoAndF2AddsAnEntryThroughTheForm)
{
    open();
    EXPECT_TRUE(heard("アドレスが １件も登録されていません"));
    EXPECT_TRUE(CAdListFrame::FocusInsideBook()); // what the speech product's query is answered from
    EXPECT_EQ(frame->GetTitleBar() ? utf(frame->GetTitleBar()->GetTitle()) : std::string(), "アドレス一覧    0/0");

    key(Qt::Key_F2);
    ASSERT_TRUE(frame->IsEditMode());
    EXPECT_TRUE(heard("追加入力"));
    EXPECT_EQ(QApplication::focusWidget(), form()->Field(AdFormRow::Reading));
    type(form()->Field(AdFormRow::Reading), QStringLiteral("すずき"));
    key(Qt::Key_Return); // Enter moves on without checks
    EXPECT_EQ(QApplication::focusWidget(), form()->Field(AdFormRow::Name));
    type(form()->Field(AdFormRow::Name), QStringLiteral("鈴木"));
    key(Qt::Key_Tab);
    type(form()->Field(AdFormRow::Mail), QStringLiteral("suzuki@example.jp"));
    // Enter on the last note is what leads to saving, so the test jumps there instead of walking
    // through each field.
    ASSERT_TRUE(form()->FocusRow(static_cast<int>(AdFormRow::Note3)));

    SpeechLog::clear();
    Modals modals;
    modals.answer(IDYES);
    key(Qt::Key_Return);
    EXPECT_EQ(modals.boxes, std::vector<std::string>{"アドレスを追加しますか"});
    EXPECT_EQ(storedReadings(), std::vector<std::string>{"すずき"});
    EXPECT_FALSE(frame->IsEditMode());
    const auto texts = SpeechLog::texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(heard("追加しました"));
    // The order matters here: after the confirmation, the list speaks the new entry last, as its
    // reading followed by its mail address.
    EXPECT_EQ(texts.back(), "すずき suzuki@example.jp");
    EXPECT_EQ(utf(frame->GetTitleBar()->GetTitle()), "アドレス一覧    1/1");
}

TEST_F(AdWindowTest, TheChecksRefuseABlankReadingAndAMailFieldWithoutAnAddress)
{
    struct Case {
        const char* reading;
        const char* mail;
        int row; // -1 passes
        const char* guide;
    } cases[] = {
        {"  ", "a@example.jp", 0, "よみがなが入力されていません"},
        {"やまだ", " ", 2, "メールアドレスが入力されていません"},
        {"やまだ", "山田", 2, "メールアドレス以外が入力されています"},
        {"やまだ", "a@b@example.jp", 2, "メールアドレス以外が入力されています"},
        {"やまだ", "山田 <yamada@example.jp>", -1, ""},
        {"やまだ", "yamada@example.jp", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mail);
        std::string guide;
        EXPECT_EQ(CAdEditView::CheckTexts(sj(c.reading), sj(c.mail), guide), c.row);
        EXPECT_EQ(utf(guide), c.guide);
    }

    // Through the form: the guide is spoken, the field at fault gets the focus and nothing is stored.
    open();
    key(Qt::Key_F2);
    form()->Field(AdFormRow::Reading)->setText(QStringLiteral("   "));
    form()->Field(AdFormRow::Mail)->setText(QStringLiteral("yamada@example.jp"));
    ASSERT_TRUE(form()->FocusRow(static_cast<int>(AdFormRow::Note3)));
    SpeechLog::clear();
    // No answer is queued for this key, because the check has to refuse before the question
    // whether to add comes up.
    key(Qt::Key_Return);
    EXPECT_TRUE(heard("よみがなが入力されていません"));
    EXPECT_EQ(QApplication::focusWidget(), form()->Field(AdFormRow::Reading));
    EXPECT_TRUE(storedReadings().empty());
    EXPECT_TRUE(frame->IsEditMode());
}

TEST_F(AdWindowTest, TheFormsFieldsCountCodePage932BytesAndKeepTheInputMethodOutOfTheMailField)
{
    open();
    key(Qt::Key_F2);
    CPmxEdit* name = form()->Field(AdFormRow::Name);
    // The text has 35 characters, which is 70 bytes in code page 932. Typing goes through the
    // input method one character at a time, and the field has to stop taking them at its byte
    // limit.
    type(name, QStringLiteral("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめも"));
    EXPECT_EQ(tv::cp::fromUtf8(name->text().toStdString()).size(), kAdNameBytes); // 15 two-byte characters
    CPmxEdit* mail = form()->Field(AdFormRow::Mail);
    EXPECT_TRUE(mail->inputMethodHints() & Qt::ImhEmailCharactersOnly);
    for (AdFormRow row : {AdFormRow::Reading, AdFormRow::Name, AdFormRow::Note1})
        EXPECT_FALSE(form()->Field(row)->inputMethodHints() & Qt::ImhEmailCharactersOnly);
}

TEST_F(AdWindowTest, PickModeNotifiesTheOpenerWhichFetchesTheStampedRecord)
{
    add("あおき", "青木", "aoki@example.jp");
    const int suzuki = add("すずき", "鈴木", "suzuki@example.jp");
    add("たなか", "", "tanaka@example.jp");
    // The window comes from the module and belongs to the host, not to open(), so frame stays null
    // and the test has to close the picker itself.
    void* module = tv::test::PmxTestHost::loadModule(tv::test::productDir() / "TvAdList.so");
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(tv::test::showActive(host));
    CPmxFrame* picker = host.open(module, 1);
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker));

    PmxAddrPickInfo pick{};
    pick.pickMode = static_cast<int>(AdPickMode::Pick);
    // The mode is set before the search, so that Enter on the found row picks it instead of doing
    // what it does in the ordinary list.
    SendMessage(picker, WM_PMX_ADDRPICKMODE, reinterpret_cast<WPARAM>(&pick), 0);
    // The converted text is a temporary that lives until the end of this statement, which is long
    // enough because SendMessage returns only after the window has handled it.
    SendMessage(picker, WM_PMX_ADDRFIND, reinterpret_cast<WPARAM>(sj("すず").c_str()), 0);
    auto* view = reinterpret_cast<QAbstractItemView*>(SendMessage(picker, WM_PMX_GETACTIVEVIEW));
    ASSERT_NE(view, nullptr);
    // The rows stand in the order あおき, すずき, たなか, so the search for "すず" ends on index 1.
    EXPECT_EQ(view->currentIndex().row(), 1);
    // What the screen reader reads of the row: its spoken text.
    EXPECT_EQ(view->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("すずき suzuki@example.jp"));

    view->setFocus();
    QTest::keyClick(picker->windowHandle(), Qt::Key_Return);
    // The notification carries the view as its parameter, so an opener can tell which window the
    // pick came from.
    ASSERT_TRUE(waitFor([&] {
        return std::find(host.notifications.begin(), host.notifications.end(),
                         std::make_pair(unsigned(PMXN_ADDRPICKED), reinterpret_cast<LPARAM>(view))) !=
               host.notifications.end();
    }));
    EXPECT_FALSE(picker->isEnabled());

    int count = 0;
    // Without an array the message only reports how many records are selected, and writes that
    // number into count as well.
    EXPECT_EQ(SendMessage(picker, WM_PMX_ADDRGETSEL, reinterpret_cast<WPARAM>(&count), 0), 1);
    EXPECT_EQ(count, 1);
    ADDRESSREC records[2]{};
    // The count works both ways: it goes in as the room in the array, 2, and comes back as the
    // number of records filled in, 1.
    count = 2;
    EXPECT_EQ(
        SendMessage(picker, WM_PMX_ADDRGETSEL, reinterpret_cast<WPARAM>(&count), reinterpret_cast<LPARAM>(records)), 1);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(utf(records[0].Yomi), "すずき");
    EXPECT_EQ(utf(records[0].Address), "suzuki@example.jp");
    EXPECT_EQ(records[0].RecNo, suzuki);
    AddressRow* rows = nullptr;
    int total = 0;
    ASSERT_EQ(this->book.ReadRows(rows, total, 0), AD_OK);
    for (int i = 0; i < total; ++i)
        EXPECT_EQ(rows[i].Access.wYear != 0, rows[i].RecNo == suzuki) << rows[i].RecNo;
    CAddressDatabase::FreeRows(rows);

    EXPECT_EQ(host.close(module, picker), 1);
    EXPECT_TRUE(waitFor([&] { return host.isEnabled(); }));
}

TEST_F(AdWindowTest, GroupsAreRegisteredExtractedRenamedAndAnEmptyGroupIsSaid)
{
    add("あおき", "青木", "aoki@example.jp");
    add("すずき", "鈴木", "suzuki@example.jp");
    open();
    ASSERT_EQ(list()->Groups().size(), 9u);
    // Group names are taken from the list, not written out here; index 1 holds group 2, as the
    // numbers start at 1.
    const std::string group2 = utf(list()->Groups()[1].Name);

    // Ctrl+3 on a group without members: said, and the list stays.
    SpeechLog::clear();
    key(Qt::Key_3, Qt::ControlModifier);
    EXPECT_TRUE(heard((utf(list()->Groups()[2].Name) + "には だれも登録されていません").c_str()));
    // A value of -1 means that no group is extracted.
    EXPECT_EQ(list()->GetExtractedGroup(), -1);

    // Register 鈴木 (row 1) in group 2.
    list()->FocusRow(1);
    Modals modals;
    modals.then([](QWidget* w) {
        // The check boxes have consecutive identifiers, so the first one plus 1 belongs to group
        // 2.
        auto* check = qobject_cast<QCheckBox*>(static_cast<Dialog*>(w)->GetDlgItem(IDC_AD_GROUPCHECK1 + 1));
        ASSERT_NE(check, nullptr);
        check->setChecked(true);
        static_cast<Dialog*>(w)->OnCommand(IDOK, 0);
    });
    key(Qt::Key_F2, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return heard("登録しました"); }));

    // Ctrl+2 extracts him alone and titles the list.
    key(Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(readings(), std::vector<std::string>{"すずき"});
    EXPECT_EQ(utf(frame->GetTitleBar()->GetTitle()), "アドレス一覧 抽出[ " + group2 + " ]    1/1");

    // Renaming group 2; an emptied name is refused with its number and the dialog stays.
    modals.then([](QWidget* w) {
        auto* d = static_cast<Dialog*>(w);
        auto* edit4 = static_cast<QLineEdit*>(d->GetDlgItem(IDC_AD_GROUPNAME1 + 3));
        edit4->setText(QString());
        // QLineEdit::setText() clears the modified flag, so it is set by hand to make the field
        // look typed into.
        edit4->setModified(true);
        SpeechLog::clear();
        d->OnCommand(IDOK, 0);
        EXPECT_TRUE(heard("グループ4の 新しい名前を入力してください"));
        // The refusal leaves the same dialog open, so the act carries on with it. A second queued
        // act would not be called, since poll() passes over a window it has already answered.
        ASSERT_TRUE(d->isVisible());
        edit4->setText(QStringLiteral("グループ４"));
        // Group 4 gets a text again and counts as untouched, which leaves group 2 as the one
        // changed field when the dialog is confirmed.
        edit4->setModified(false);
        auto* edit2 = static_cast<QLineEdit*>(d->GetDlgItem(IDC_AD_GROUPNAME1 + 1));
        edit2->setText(QStringLiteral("友人"));
        edit2->setModified(true);
        d->OnCommand(IDOK, 0);
    });
    SendMessage(frame, WM_COMMAND, ID_AD_GROUPNAMES, 0);
    EXPECT_TRUE(heard("更新しました"));
    EXPECT_EQ(utf(list()->Groups()[1].Name), "友人");
    // Read again from the file: the list above could show the new name without its having been
    // stored.
    AddressGroupRecord* groups = nullptr;
    int count = 0;
    ASSERT_EQ(book.ReadGroupNames(groups, count, 0), AD_OK);
    EXPECT_EQ(utf(groups[1].Name), "友人");
    // The emptied name of group 4, which was refused, must not have reached the file either.
    EXPECT_NE(utf(groups[3].Name), "");
    CAddressDatabase::FreeRows(groups);

    // Ctrl+0 ends the extraction.
    SpeechLog::clear();
    key(Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(heard("抽出を解除しました"));
    EXPECT_EQ(readings(), (std::vector<std::string>{"あおき", "すずき"}));
}

TEST_F(AdWindowTest, DeleteTakesTheEntryWithItsGroupsAndShortcutsAndAnEmptiedBookIsSaid)
{
    const int suzuki = add("すずき", "鈴木", "suzuki@example.jp");
    ASSERT_EQ(book.AddToGroup(3, suzuki), AD_OK);
    {
        // The shortcut is written straight into its table, as number 1 pointing to the entry. The
        // braces end both database objects before the window opens the same file.
        CDaoDatabase db;
        db.Open(tv::os::toFsPath(path));
        CDaoRecordset rs(&db);
        rs.Open(tv::dao::dbOpenTable, AdNames().shortcuts);
        rs.AddNew();
        rs.SetFieldValue(AdNames().shortcutNo, tv::dao::Value(std::int32_t(1)));
        rs.SetFieldValue(AdNames().recNo, tv::dao::Value(std::int32_t(suzuki)));
        rs.Update();
    }
    open();
    SpeechLog::clear();
    Modals modals;
    modals.answer(IDYES);
    key(Qt::Key_Delete);
    EXPECT_EQ(modals.boxes.size(), 1u);
    EXPECT_TRUE(heard("削除しました"));
    EXPECT_TRUE(heard("アドレス帳に 登録した人はいません"));
    EXPECT_EQ(utf(frame->GetTitleBar()->GetTitle()), "アドレス一覧    0/0");
    // The record number links the three tables. A row left in the groups or shortcuts would point
    // to an entry that no longer exists.
    for (const std::string* table : {&AdNames().people, &AdNames().members, &AdNames().shortcuts})
        EXPECT_EQ(tv::test::countRowsOf(path, *table, suzuki), 0) << utf(*table);
    auto getAddress = reinterpret_cast<GetAddressDataFn>(tv::os::moduleSymbol(
        tv::test::PmxTestHost::loadModule(tv::test::productDir() / "TvAdList.so"), "GetAddressData"));
    ASSERT_NE(getAddress, nullptr);
    // The export reads the same file. It must answer 0 for no match and not -1, so an emptied book
    // is still a complete one.
    EXPECT_EQ(getAddress(sj("鈴木").c_str(), static_cast<int>(AddressKeyField::Name), nullptr, 0), 0);
}

TEST_F(AdWindowTest, FirstAndLastKeepTheSelectionWhileCtrlIsHeld)
{
    add("あべ", "阿部", "x@example.jp");
    add("いとう", "伊藤", "y@example.jp");
    add("かとう", "加藤", "z@example.jp");
    open();
    SendMessage(frame, WM_COMMAND, ID_AD_LAST, 0);
    EXPECT_EQ(list()->GetSelectedCount(), 1);
    SendMessage(frame, WM_COMMAND, ID_AD_FIRST, 0);
    EXPECT_EQ(list()->GetSelectedCount(), 1);
    // The command message carries no modifier keys, so Ctrl has to be really held down while it is
    // handled. It is released before the checks, or it would act on later keys.
    QTest::keyPress(frame->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
    SendMessage(frame, WM_COMMAND, ID_AD_LAST, 0);
    QTest::keyRelease(frame->windowHandle(), Qt::Key_Control);
    // Rows 0 and 2 are selected but not the row between them: Ctrl adds the target to the
    // selection and does not extend a range.
    EXPECT_EQ(list()->GetSelectedCount(), 2);
    EXPECT_TRUE(list()->IsItemSelected(0));
    EXPECT_EQ(list()->GetFocusedItem(), 2);
}

TEST_F(AdWindowTest, ShiftF1CyclesTheOrderAndTheOrderInForceIsSaved)
{
    add("かとう", "加藤", "z@example.jp");
    const int ito = add("いとう", "伊藤", "y@example.jp");
    add("あべ", "阿部", "x@example.jp");
    ASSERT_EQ(book.StampAccessDate(ito), AD_OK);
    open();
    EXPECT_EQ(readings(), (std::vector<std::string>{"あべ", "いとう", "かとう"}));
    // The list starts in reading order, so the first key press leads to the mail order. The fourth
    // step shows that the cycle closes after three. Mail and reading give the same sequence with
    // these entries, so the sort key is compared too. By access date いとう comes first, and the two
    // undated entries follow in reading order.
    const struct {
        const char* spoken;
        AdSortKey key;
        std::vector<std::string> order;
    } steps[] = {
        {"メールアドレス順", AdSortKey::Mail, {"あべ", "いとう", "かとう"}},
        {"よく 使う順", AdSortKey::AccessDate, {"いとう", "あべ", "かとう"}}, // the used one first
        {"よみがな順", AdSortKey::Reading, {"あべ", "いとう", "かとう"}},
        {"メールアドレス順", AdSortKey::Mail, {"あべ", "いとう", "かとう"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.spoken);
        SpeechLog::clear();
        key(Qt::Key_F1, Qt::ShiftModifier);
        EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{s.spoken});
        EXPECT_EQ(list()->GetSortKey(), s.key);
        EXPECT_EQ(readings(), s.order);
    }
    frame->DestroyAsFrame();
    // The setting is read only after the window is gone, so that saving on closing is covered. The
    // fourth step left the mail order in force.
    ASSERT_TRUE(waitFor([&] { return frame.isNull(); }));
    CPmxSettings saved;
    saved.Load(PMXS_ADLISTVIEW);
    EXPECT_EQ(saved.GetSortListItem(), static_cast<int>(AdSortKey::Mail));
}

TEST_F(AdWindowTest, SearchFoldsCaseAndWidthUnlessExact)
{
    add("あべ", "阿部", "abe@example.jp");
    // The note is full-width and in small letters, while the search text is half-width capitals. A
    // match thus needs both foldings at once.
    add("いとう", "伊藤", "ito@example.jp", "ｐｒｏｊｅｃｔ　ｘ");
    add("うえだ", "上田", "ueda@example.jp");
    open();
    const struct {
        bool exact;
        const char* said; // empty: no match (short beep)
        // The exact search finds nothing and leaves the focus on row 0, where it started.
        int row;
    } cases[] = {{false, "備考１で一致", 1}, {true, "", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exact);
        // The search starts from the focused row, so each case is put back to the top.
        list()->FocusRow(0);
        SpeechLog::clear();
        Modals modals;
        modals.then([&](QWidget* w) {
            auto* d = static_cast<Dialog*>(w);
            static_cast<QLineEdit*>(d->GetDlgItem(IDC_AD_FINDTEXT))->setText(QStringLiteral("PROJECT"));
            static_cast<QCheckBox*>(d->GetDlgItem(IDC_AD_FINDEXACT))->setChecked(c.exact);
            d->OnCommand(IDOK, 0);
        });
        key(Qt::Key_F, Qt::ControlModifier);
        EXPECT_EQ(list()->GetFocusedItem(), c.row);
        if (*c.said)
            EXPECT_TRUE(heard(c.said));
        else
            EXPECT_EQ(SpeechLog::beeps().size(), 1u);
    }
    // F3 goes on downwards from the match without wrapping: nothing below it.
    list()->FocusRow(2);
    SpeechLog::clear();
    key(Qt::Key_F3);
    EXPECT_EQ(list()->GetFocusedItem(), 2);
    EXPECT_EQ(SpeechLog::beeps().size(), 1u);
}

TEST_F(AdWindowTest, ExportAndImportGoThroughTheDialogsAsCsvOrMdbByExtension)
{
    add("あべ", "阿部", "abe@example.jp", "メモ");
    add("いとう", "伊藤", "ito@example.jp");
    open();
    const fs::path csv = root() / "out.csv";
    // The extension in capitals checks that the format is chosen without regard to letter case.
    const fs::path mdb = root() / "OUT.MDB";
    for (const fs::path& target : {csv, mdb}) {
        SCOPED_TRACE(target.string());
        Modals modals;
        // Two windows come up, the file dialog and then the report. Only the report is a message
        // box, so boxes holds a single text.
        modals.then(chooseFile(target)).answer(IDOK);
        key(Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(modals.boxes, std::vector<std::string>{"2件のアドレスを出力しました"});
        EXPECT_EQ(modals.styles[0] & MB_ICONMASK, MB_ICONINFORMATION);
    }
    const std::string text = tv::test::readFile(csv);
    // A find result of 0 means that the first line begins with these fields; more columns may
    // follow them.
    EXPECT_EQ(utf(text.substr(0, text.find('\n'))).find("あべ,阿部,abe@example.jp,メモ"), 0u) << utf(text);
    CAddressDatabase exported;
    // Opening the export as an address book checks more than its existence: it has to be a book
    // that this code can read.
    ASSERT_EQ(exported.Open(tv::os::fromFsPath(mdb).c_str()), AD_OK);
    int count = 0;
    EXPECT_EQ(exported.CountEntries(count, 0), AD_OK);
    EXPECT_EQ(count, 2);
    // The file is released here because the import below reads it again.
    exported.Close();

    // Adding both files back doubles the book; the first of them is asked how to import.
    for (const fs::path& source : {csv, mdb}) {
        SCOPED_TRACE(source.string());
        Modals modals;
        // Three windows come up in this order: the question how to import, answered with 1 for
        // adding, then the file dialog, then the report.
        modals.answer(1).then(chooseFile(source)).answer(IDOK);
        key(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(modals.boxes, std::vector<std::string>{"2件のアドレスを取り込みました"});
    }
    // Two entries at the start, two from the CSV file and two from the database make six, so equal
    // entries are added again and not merged.
    EXPECT_EQ(list()->Items().size(), 6u);
    EXPECT_EQ(utf(frame->GetTitleBar()->GetTitle()), "アドレス一覧    1/6");
}

TEST_F(AdWindowTest, ADeleteFirstImportOfAnUnreadableFileKeepsEveryEntryAndGroup)
{
    const int abe = add("あべ", "阿部", "abe@example.jp");
    add("いとう", "伊藤", "ito@example.jp");
    ASSERT_EQ(book.AddToGroup(2, abe), AD_OK);
    const fs::path broken = root() / "broken.mdb";
    tv::test::writeFile(broken, "this is no address book");
    open();
    Modals modals;
    // Answer 2 asks for the book to be emptied before the import. The checks below show that a
    // source which cannot be read leaves it as it was.
    modals.answer(2).then(chooseFile(broken)).answer(IDOK);
    key(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(modals.boxes, std::vector<std::string>{"アドレスの取り込みに失敗しました"});
    EXPECT_EQ(modals.styles[0] & MB_ICONMASK, MB_ICONSTOP);
    EXPECT_EQ(storedReadings(), (std::vector<std::string>{"あべ", "いとう"}));
    // The group membership is checked on its own, since the entries could survive while their rows
    // in the members table were lost.
    EXPECT_EQ(tv::test::countRowsOf(path, AdNames().members, abe), 1);
    EXPECT_EQ(list()->Items().size(), 2u);
}

TEST_F(AdWindowTest, AForeignAddressFileWithoutTheConverterFailsAndChangesNothing)
{
    add("あべ", "阿部", "abe@example.jp");
    const fs::path foreign = root() / "old.ADR";
    tv::test::writeFile(foreign, "x");
    open();
    SpeechLog::clear();
    Modals modals;
    modals.answer(1).then(chooseFile(foreign)).answer(IDOK);
    key(Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    // The conversion has a message of its own, different from the one for a failed import, so the
    // user learns which step went wrong.
    ASSERT_EQ(modals.boxes, std::vector<std::string>{"アドレスデータの変換に失敗しました"});
    EXPECT_EQ(storedReadings(), std::vector<std::string>{"あべ"});
}

TEST(AdConverterFile, EachConversionWritesIntoAPrivateFolderOfItsOwnThatGoesAway)
{
    std::string first, second;
    fs::path folder;
    {
        // Both objects live at the same time, so two conversions running side by side must not
        // share a path.
        tv::adlist::ConvertedFile a, b;
        ASSERT_TRUE(a.create());
        ASSERT_TRUE(b.create());
        first = a.path();
        second = b.path();
        EXPECT_NE(first, second);
        // The file name is fixed, which leaves the folder to make the two paths differ.
        EXPECT_EQ(fs::path(first).filename(), "TVCONVAD.CSV");
        folder = fs::path(first).parent_path();
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask keeps the permission bits alone; 0700 gives access to the owner and to nobody
        // else.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_NE(folder, fs::temp_directory_path());
        // With a file inside, the folder is no longer empty, so its removal at the end of the
        // block has to take the contents along.
        tv::test::writeFile(first, "a,b,c\n");
    }
    EXPECT_FALSE(fs::exists(folder));
    tv::adlist::ConvertedFile none;
    EXPECT_FALSE(tv::adlist::convertAddressFileWith(nullptr, "x.ADR", nullptr, none));
}

TEST_F(AdWindowTest, ANewEntryRequestFillsTheMailAloneAndTheBookClosesAfterSaving)
{
    open();
    const std::string mail = "new@example.jp";
    // The name goes in the first parameter and the mail address in the second. An empty name
    // leaves the name field empty, and the address is not copied into it.
    SendMessage(frame, WM_PMX_ADDRNEWENTRY, reinterpret_cast<WPARAM>(""), reinterpret_cast<LPARAM>(mail.c_str()));
    ASSERT_TRUE(frame->IsEditMode());
    EXPECT_EQ(utf(frame->GetTitleBar()->GetTitle()), "アドレス追加");
    EXPECT_TRUE(form()->Field(AdFormRow::Name)->text().isEmpty());
    EXPECT_EQ(form()->Field(AdFormRow::Mail)->text().toStdString(), mail);
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == form()->Field(AdFormRow::Reading); }));
    type(form()->Field(AdFormRow::Reading), QStringLiteral("あらた"));
    ASSERT_TRUE(form()->FocusRow(static_cast<int>(AdFormRow::Note3)));
    Modals modals;
    modals.answer(IDYES);
    key(Qt::Key_Return);
    EXPECT_EQ(storedReadings(), std::vector<std::string>{"あらた"});
    // A book opened through this request closes by itself after saving, unlike one where F2
    // started the entry. TearDown then finds frame null.
    ASSERT_TRUE(waitFor([&] { return frame.isNull(); }));
    EXPECT_NE(std::find(host.notifications.begin(), host.notifications.end(),
                        std::make_pair(unsigned(PMXN_CLOSED), LPARAM(1))),
              host.notifications.end());
}

// The cases run in one window and depend on their order. Choice 2 drops the change, choice 3 stays
// in the form, and choice 1 saves it. An unchanged form is left without a question.
TEST_F(AdWindowTest, LeavingTheFormAsksOnlyWhenItWasChanged)
{
    add("あべ", "阿部", "abe@example.jp");
    const struct {
        bool change;
        int choice; // of the three-choice question; 0: none comes
        bool backInList;
        const char* spoken; // heard on leaving, or empty
    } cases[] = {
        {false, 0, true, "パス"},
        {true, 2, true, ""},
        {true, 3, false, ""},
        {true, 1, true, "更新しました"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        // The case with choice 3 leaves the form open, so the next one carries on in it; Shift+F2
        // is needed only from the list.
        if (!frame->IsEditMode())
            key(Qt::Key_F2, Qt::ShiftModifier);
        ASSERT_TRUE(frame->IsEditMode());
        if (c.change) {
            form()->Field(AdFormRow::Name)->setText(QStringLiteral("阿部 一郎"));
            // The form needs the modified flag to see a change, and setText() alone leaves it
            // cleared.
            form()->Field(AdFormRow::Name)->setModified(true);
        }
        SpeechLog::clear();
        Modals modals;
        if (c.choice)
            modals.then([&](QWidget* w) {
                auto* choice = dynamic_cast<CAdChoiceDlg*>(w);
                ASSERT_NE(choice, nullptr);
                EXPECT_EQ(choice->windowTitle(), QStringLiteral("アドレス帳"));
                choice->done(c.choice);
            });
        key(Qt::Key_Escape);
        // Staying in edit mode is the opposite of being back in the list.
        EXPECT_EQ(frame->IsEditMode(), !c.backInList);
        if (*c.spoken) {
            EXPECT_TRUE(heard(c.spoken));
        }
    }
    // The same name was entered in three cases; it shows in the list after the last one, which
    // saved it.
    EXPECT_EQ(utf(list()->Items()[0].name), "阿部 一郎");
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    key(Qt::Key_F2, Qt::ShiftModifier);
    ASSERT_TRUE(frame->IsEditMode());
    EXPECT_TRUE(waitFor([] { return CAdListFrame::FocusInsideBook(); })); // on the form
    frame->GetTitleBar()->setFocusPolicy(Qt::StrongFocus);
    frame->GetTitleBar()->setFocus(); // inside the book, but on neither pane
    ASSERT_TRUE(waitFor([&] { return frame->GetTitleBar()->hasFocus(); }));
    // Being within the window is not enough: the focus has to be in the list or the form for the
    // answer to be true.
    EXPECT_FALSE(CAdListFrame::FocusInsideBook());
}

TEST_F(AdWindowTest, CtrlNWritesOnlyFromAHostAccountToTheEntry)
{
    const int abe = add("あべ", "阿部", "abe@example.jp");
    open();
    SpeechLog::clear();
    key(Qt::Key_N, Qt::ControlModifier); // no account: the command is off
    // A command that is off does nothing at all, so there is not even the beep of a failed
    // attempt.
    EXPECT_TRUE(SpeechLog::beeps().empty());
    PmxAccountInfo account{1, 0};
    SendMessage(frame, WM_PMX_ADDRHOSTINFO, 0, reinterpret_cast<LPARAM>(&account));
    // The engine here has no account: the compose window warns once, then opens addressed to the entry.
    tv::test::onModalWindow([](QWidget& box) { tv::test::closeModal(box); });
    key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(SpeechLog::beeps().empty()) << "the compose module is there";
    // The compose window belongs to another module, so it is found by its content: a line edit in
    // one of the top-level windows that holds the name directly followed by the address in
    // brackets.
    bool addressed = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        for (QLineEdit* edit : window->findChildren<QLineEdit*>())
            addressed = addressed || edit->text() == QString::fromUtf8("阿部<abe@example.jp>");
    EXPECT_TRUE(addressed);
    AddressRow* rows = nullptr;
    int count = 0;
    ASSERT_EQ(book.ReadRows(rows, count, 0), AD_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rows[0].RecNo, abe);
    // Writing to an entry stamps its access date, which the order by use relies on.
    EXPECT_NE(rows[0].Access.wYear, 0); // the entry was used
    CAddressDatabase::FreeRows(rows);
}

TEST_F(AdWindowTest, ReadoutsJumpsAndSpeechModesSpeakTheFocusedEntry)
{
    add("あべ", "阿部", "abe@example.jp", "社長");
    const int ito = add("いとう", "伊藤", "ito@example.jp");
    add("いのうえ", "井上", "");
    add("うえだ", "上田", "ueda@example.jp");
    ASSERT_EQ(book.AddToGroup(1, ito), AD_OK);
    open();
    AddressGroupRecord* groups = nullptr;
    int count = 0;
    ASSERT_EQ(book.ReadGroupNames(groups, count, 0), AD_OK);
    // The name is copied into a string first, because FreeRows releases the memory it was read
    // into.
    const std::string group1 = utf(groups[0].Name);
    CAddressDatabase::FreeRows(groups);

    // The last five steps share the speech mode, which carries over from step to step: standard,
    // reading, address, then back to reading and standard, and on to numbered. They cannot be
    // reordered or left out singly, while the focused row is set anew each time.
    const struct {
        int row;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::string spoken;
        int focusAfter;
    } steps[] = {
        {0, Qt::Key_F1, Qt::AltModifier, "4件中 1件目のアドレスを よみがなの順に 一覧中です ", 0},
        {0, Qt::Key_Space, Qt::NoModifier, "備考１ 社長 備考２ なし 備考３ なし ", 0},
        {1, Qt::Key_Space, Qt::NoModifier, "備考 登録なし", 1},
        {1, Qt::Key_F7, Qt::AltModifier, "いとうさんは " + group1 + "のグループへ登録されています", 1},
        {0, Qt::Key_F7, Qt::AltModifier, "あべさんは どのグループへも登録されていません", 0},
        {1, Qt::Key_PageDown, Qt::ControlModifier, "うえだ ueda@example.jp", 3}, // past the "い" block
        {3, Qt::Key_PageDown, Qt::ControlModifier, "下端 うえだ ueda@example.jp", 3},
        {2, Qt::Key_Right, Qt::NoModifier, "よみがな いのうえ", 2},
        {2, Qt::Key_Right, Qt::NoModifier, "アドレス ", 2}, // no mail: nothing after the mode
        {2, Qt::Key_Left, Qt::NoModifier, "よみがな いのうえ", 2},
        {2, Qt::Key_Left, Qt::NoModifier, "標準 いのうえ", 2},
        {2, Qt::Key_Left, Qt::NoModifier, "番号も付ける 3 いのうえ", 2},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.spoken);
        list()->FocusRow(s.row, true);
        // Cleared after the focus was moved, so that speech caused by the move is not taken for
        // the answer to the key.
        SpeechLog::clear();
        key(s.key, s.mods);
        ASSERT_FALSE(SpeechLog::texts().empty());
        // Only the last utterance is compared, so a key may cause other speech before it.
        EXPECT_EQ(SpeechLog::texts().back(), s.spoken);
        EXPECT_EQ(list()->GetFocusedItem(), s.focusAfter);
    }
    // The input method's full-width space reads the notes too, and selects nothing.
    list()->FocusRow(0, true);
    SpeechLog::clear();
    QInputMethodEvent space;
    // A full-width space arrives as committed text and not as a key press, so the list has to
    // handle it separately from the space key.
    space.setCommitString(QStringLiteral("\u3000"));
    QApplication::sendEvent(list(), &space);
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"備考１ 社長 備考２ なし 備考３ なし "});
    EXPECT_EQ(list()->GetSelectedCount(), 1);
}
