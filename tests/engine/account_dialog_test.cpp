// The account settings dialogs, driven through their windows.

#include "engine/ui/AccountAdvancedDlg.h"
#include "engine/ui/AccountDlg.h"
#include "engine/ui/ServerAuthDlg.h"

#include "platform/codepage/CodePage.h"
#include "platform/ras/Ras.h"
#include "platform/registry/Registry.h"
#include "shared/MessageDlg.h"
#include "shared/RegistryAccess.h"
#include "shared/SpeechApi.h"
#include "tests/platform/UiTest.h"
#include "tests/support/ModalTest.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tv::ui;
using tv::cp::sj;
using tv::test::keyInto;
using tv::test::SpeechLog;

namespace {

// Once a modal window of type T is up and active, hands it to act (it may be a window opened from
// inside another modal run).
template <typename T>
void whenUp(std::function<void(T&)> act)
{
    // Only registers the action, so it must run before the call that opens the window, since that
    // call blocks until the window closes. The ASSERT leaves just this lambda: if the window can't
    // be made active, act is skipped.
    tv::test::onModal<T>([act](T& window) {
        ASSERT_TRUE(tv::test::showActive(window));
        act(window);
    });
}

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

// Null when the control is missing or is not a line edit. The tests use the result without a
// check, so the id must belong to an edit of that dialog.
QLineEdit* edit(Dialog& d, int id) { return qobject_cast<QLineEdit*>(d.GetDlgItem(id)); }
QAbstractButton* button(Dialog& d, int id) { return qobject_cast<QAbstractButton*>(d.GetDlgItem(id)); }
// QAbstractButton::click() does nothing on a disabled button, so a test that needs the click to
// work must enable the control first.
void click(Dialog& d, int id) { button(d, id)->click(); }

// Focuses the edit, replaces its text by typing, and leaves it with Tab.
void typeAndLeave(Dialog& d, int id, const QString& typed)
{
    // Real focus and key events are used instead of setText(), because the tests on filled-in
    // fields depend on the edit losing focus. Delete on the selected text empties the edit even if
    // nothing is typed afterwards.
    QLineEdit* e = edit(d, id);
    e->setFocus();
    e->selectAll();
    keyInto(d, Qt::Key_Delete);
    QTest::keyClicks(e, typed);
    keyInto(d, Qt::Key_Tab);
}

// Confirms a file dialog with this path.
void chooseFile(QFileDialog& dialog, const fs::path& path)
{
    // The edit is found by the object name that Qt's own file dialog gives it, so this works only
    // with the non-native dialog. accept() is a protected slot there and is therefore invoked by
    // name.
    dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(path.string()));
    QMetaObject::invokeMethod(&dialog, "accept");
}

AccountSettings sample()
{
    // Settings with a recognisable value in nearly every field, so that a field lost or swapped on
    // the way shows up. SmtpAttestationPop, PopAttestation and DefaultAccount keep their defaults.
    // Several tests rely on single values here, such as PopStock 1 with 7 days, SmtpAuth 1 and
    // LineLength 72.
    AccountSettings s;
    s.Title = "Work";
    s.FromName = sj("山田太郎");
    s.FromMail = "taro@example.jp";
    s.Pop = "pop.example.jp";
    s.Smtp = "smtp.example.jp";
    s.PopUser = "taro";
    s.Poppass = "secret";
    s.ReplyMail = "reply@example.jp";
    s.ReplyUser = 1;
    s.PopStock = 1;
    s.PopStockDays = 7;
    s.PopWarning = 1;
    s.PopWarningSize = 500;
    s.SmtpPort = 587;
    s.PopPort = 995;
    s.LineLength = 72;
    s.SmtpAuth = 1;
    s.SmtpAuthId = 1;
    s.SmtpAuthUser = "auth-user";
    s.SmtpAuthPass = "auth-pass";
    s.CutMode = 1;
    s.CutWaitingTime = 5;
    return s;
}

void expectSameSettings(const AccountSettings& a, const AccountSettings& b)
{
    // Compared field by field with EXPECT, so one run lists each field that differs. A field added
    // to AccountSettings must be added here too, or the tests on cancel and import will not notice
    // that it changed.
    EXPECT_EQ(a.Title, b.Title);
    EXPECT_EQ(a.Smtp, b.Smtp);
    EXPECT_EQ(a.Pop, b.Pop);
    EXPECT_EQ(a.PopUser, b.PopUser);
    EXPECT_EQ(a.Poppass, b.Poppass);
    EXPECT_EQ(a.FromName, b.FromName);
    EXPECT_EQ(a.FromMail, b.FromMail);
    EXPECT_EQ(a.ReplyMail, b.ReplyMail);
    EXPECT_EQ(a.SmtpAuthUser, b.SmtpAuthUser);
    EXPECT_EQ(a.SmtpAuthPass, b.SmtpAuthPass);
    EXPECT_EQ(a.ReplyUser, b.ReplyUser);
    EXPECT_EQ(a.PopStock, b.PopStock);
    EXPECT_EQ(a.PopWarning, b.PopWarning);
    EXPECT_EQ(a.SmtpAttestationPop, b.SmtpAttestationPop);
    EXPECT_EQ(a.PopAttestation, b.PopAttestation);
    EXPECT_EQ(a.SmtpAuth, b.SmtpAuth);
    EXPECT_EQ(a.SmtpAuthId, b.SmtpAuthId);
    EXPECT_EQ(a.SmtpPort, b.SmtpPort);
    EXPECT_EQ(a.PopPort, b.PopPort);
    EXPECT_EQ(a.PopStockDays, b.PopStockDays);
    EXPECT_EQ(a.PopWarningSize, b.PopWarningSize);
    EXPECT_EQ(a.LineLength, b.LineLength);
    EXPECT_EQ(a.DefaultAccount, b.DefaultAccount);
    EXPECT_EQ(a.CutMode, b.CutMode);
    EXPECT_EQ(a.CutWaitingTime, b.CutWaitingTime);
}

class AccountDialogTest : public tv::test::SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        using namespace tv::reg;
        HKEY k = nullptr;
        // The ASSERT ends SetUp before the null key could be used, and a fatal failure in SetUp
        // keeps the test body from running. The value is written before a test creates its dialog.
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, tv::reg::kGlobalSettingsKey, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        const DWORD on = 1;
        RegSetValueEx(k, "WindowOperation", REG_DWORD, &on, sizeof on);
        RegCloseKey(k);
    }

    // Runs the dialog on the settings with act driving it; the dialog's result.
    template <typename Dlg>
    int run(AccountSettings& settings, std::function<void(Dlg&)> act, const std::string& title = {})
    {
        // The action is registered first because Run() blocks until the dialog ends. The action
        // must therefore close the dialog itself, by OK, Cancel or Escape. Since it has run by the
        // time Run() returns, it may capture the caller's locals by reference, and the caller can
        // check settings straight after.
        Dlg dialog;
        whenUp<Dlg>(act);
        return dialog.Run(title, &settings);
    }
};

TEST(AccountDialogText, AddressFillsOnlyEmptyFields)
{
    // The text is split at the first at-sign: "a@b@c" gives the user "a" and the host "b@c".
    // Without an at-sign, or with nothing before it, no field is filled. In the second row "pop.x"
    // and "jiro" were already there and stay, so only the empty smtp becomes "example.jp".
    struct Case {
        std::string address, pop, smtp, user;
        std::string popAfter, smtpAfter, userAfter;
    } cases[] = {
        {"taro@example.jp", "", "", "", "example.jp", "example.jp", "taro"},
        {"taro@example.jp", "pop.x", "", "jiro", "pop.x", "example.jp", "jiro"},
        {"a@b@c", "", "", "", "b@c", "b@c", "a"},
        {"taro.example.jp", "", "", "", "", "", ""},
        {"@example.jp", "", "", "", "", "", ""},
        // 0x40 as the trail byte of a double-byte character is no at-sign.
        {sj("ァ"), "", "", "", "", "", ""},
        {sj("ァ@host"), "", "", "", "host", "host", sj("ァ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tv::cp::toUtf8(c.address));
        // Copies, because FillFromAddress changes the three strings in place and the table is
        // const here.
        std::string pop = c.pop, smtp = c.smtp, user = c.user;
        FillFromAddress(c.address, pop, smtp, user);
        EXPECT_EQ(pop, c.popAfter);
        EXPECT_EQ(smtp, c.smtpAfter);
        EXPECT_EQ(user, c.userAfter);
    }
}

TEST(AccountDialogText, NumbersAsADialogReadsThem)
{
    // The whole text must be a number that fits, otherwise the result is 0: "12a", "-" and the
    // empty text all give 0, and so does 2147483648, one above the largest signed value. A leading
    // blank is skipped. Unsigned reading refuses a minus sign but accepts 4294967295, whose 32 set
    // bits come back as -1 in the int result.
    struct Case {
        std::string text;
        bool isSigned;
        int value;
    } cases[] = {
        {"110", true, 110},
        {" 25", true, 25},
        {"-5", true, -5},
        {"-5", false, 0},
        {"12a", true, 0},
        {"", true, 0},
        {"-", true, 0},
        {"99999999999", true, 0},
        {"2147483647", true, 2147483647},
        {"4294967295", false, -1},
        {"2147483648", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DlgTextToInt(c.text, c.isSigned), c.value);
    }
}

TEST_F(AccountDialogTest, MainFieldsComeFromTheSettingsAndGoBackOnlyOnOk)
{
    // Both rounds make the same edits and differ only in the closing button, so a difference in
    // the settings afterwards comes from OK or Cancel alone.
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        SpeechLog::clear();
        AccountSettings s = sample();
        QString shown[6], name, caption;
        bool masked = false;
        const int result = run<CAccountDlg>(
            s,
            [&](CAccountDlg& d) {
                caption = d.windowTitle();
                // The order matches shown[]: sender name, mail address, POP server, SMTP server,
                // POP user, password. The checks after the run go by these positions.
                const int ids[] = {1005, 1006, 1002, 1001, 1003, 1004};
                for (int i = 0; i < 6; ++i)
                    shown[i] = edit(d, ids[i])->text();
                name = edit(d, 1006)->accessibleName();
                // Password mode only hides the characters on the screen. text() still returns the
                // real password, which is why shown[5] can be compared with it.
                masked = edit(d, 1004)->echoMode() == QLineEdit::Password;
                typeAndLeave(d, 1002, QStringLiteral("pop.other.jp"));
                typeAndLeave(d, 1004, QStringLiteral("newpass"));
                click(d, ok ? IDOK : IDCANCEL);
            },
            sj("新規メールアドレス"));
        EXPECT_EQ(caption, text("新規メールアドレス"));
        EXPECT_EQ(shown[0], text("山田太郎"));
        EXPECT_EQ(shown[1], "taro@example.jp");
        EXPECT_EQ(shown[2], "pop.example.jp");
        EXPECT_EQ(shown[3], "smtp.example.jp");
        EXPECT_EQ(shown[4], "taro");
        EXPECT_EQ(shown[5], "secret");
        EXPECT_EQ(name, text("メールアドレス"));
        EXPECT_TRUE(masked);
        // Cancel must leave the sample as it was. OK changes just the two typed fields, so the
        // comparison also catches a dialog that writes a wrong value into a field nobody touched.
        AccountSettings expected = sample();
        if (ok) {
            EXPECT_EQ(result, IDOK);
            expected.Pop = "pop.other.jp";
            expected.Poppass = "newpass";
            EXPECT_TRUE(SpeechLog::texts().empty());
        } else {
            EXPECT_EQ(result, IDCANCEL);
            // Cancel is spoken with this one word, while OK is silent. The log was cleared at the
            // start of the round, so nothing from the round before is counted.
            EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"パス"});
        }
        expectSameSettings(s, expected);
    }
}

TEST_F(AccountDialogTest, LeavingAddressAndNameFillsServersIdAndTitle)
{
    // "no name" counts as an untitled account just like an empty title, so both take the typed
    // name, while "Work" stays. In the second row the given POP server is kept and only the SMTP
    // server and the user come from the address. The last address has no at-sign and fills
    // nothing.
    struct Case {
        const char* title;
        const char* pop;
        const char* address;
        const char* popAfter;
        const char* smtpAfter;
        const char* userAfter;
        const char* titleAfter;
    } cases[] = {
        {"no name", "", "hanako@mail.example.jp", "mail.example.jp", "mail.example.jp", "hanako", "Hanako"},
        {"", "pop.kept.jp", "hanako@mail.example.jp", "pop.kept.jp", "mail.example.jp", "hanako", "Hanako"},
        {"Work", "", "hanako.example.jp", "", "", "", "Work"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        AccountSettings s;
        s.Title = c.title;
        s.Pop = c.pop;
        run<CAccountDlg>(s, [&](CAccountDlg& d) {
            // The name goes in before the address, so the title becomes "Hanako". When "Other" is
            // typed later the title is no longer empty or "no name", and only FromName follows.
            typeAndLeave(d, 1005, QStringLiteral("Hanako"));
            typeAndLeave(d, 1006, QString::fromUtf8(c.address));
            // A later name no longer changes the title.
            typeAndLeave(d, 1005, QStringLiteral("Other"));
            click(d, IDOK);
        });
        EXPECT_EQ(s.Pop, c.popAfter);
        EXPECT_EQ(s.Smtp, c.smtpAfter);
        EXPECT_EQ(s.PopUser, c.userAfter);
        EXPECT_EQ(s.Title, c.titleAfter);
        EXPECT_EQ(s.FromName, "Other");
    }
}

TEST_F(AccountDialogTest, AdvancedSettingsShowStatesAndClampTheLineLength)
{
    // The stored length is kept between 30 and 300: "10" is raised to 30 and "1000" lowered to
    // 300. A text that is no number, or an empty one, also ends at 30.
    struct Case {
        const char* typed;
        int stored;
    } cases[] = {{"10", 30}, {"1000", 300}, {"a", 30}, {"", 30}, {"30", 30}, {"300", 300}, {"120", 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        AccountSettings s = sample();
        // The three radios 1044 to 1046 stand for the modes 0 to 2. With 7 none of them is
        // checked, and the waiting time stays disabled until one that needs it is chosen.
        s.CutMode = 7; // no disconnect radio
        run<CAccountAdvancedDlg>(s, [&](CAccountAdvancedDlg& d) {
            EXPECT_EQ(edit(d, 1037)->text(), "72");
            EXPECT_TRUE(edit(d, 1032)->isEnabled());
            // isVisibleTo() asks whether the control would show whenever the dialog does, so a
            // control that was hidden itself is told apart from one whose window is not up.
            EXPECT_FALSE(d.GetDlgItem(1033)->isVisibleTo(&d));
            EXPECT_FALSE(d.GetDlgItem(1034)->isVisibleTo(&d));
            for (int id : {1044, 1045, 1046})
                EXPECT_FALSE(button(d, id)->isChecked());
            EXPECT_FALSE(edit(d, 1042)->isEnabled());
            EXPECT_TRUE(d.GetDlgItem(3)->isEnabled());

            click(d, 1031); // cleared: the days are disabled
            EXPECT_FALSE(edit(d, 1032)->isEnabled());
            // The third radio stands for mode 2 and is the one that enables the waiting time. The
            // CutMode of 2 checked after OK comes from this click.
            click(d, 1046);
            EXPECT_TRUE(edit(d, 1042)->isEnabled());
            // Clears SMTP authentication, which the sample has on. Control 3, the button that
            // opens the server authentication dialog, must go disabled with it.
            click(d, 1043);
            EXPECT_FALSE(d.GetDlgItem(3)->isEnabled());
            edit(d, 1037)->setText(QString::fromUtf8(c.typed));
            // An emptied title is stored as "no name", the same placeholder the main dialog treats
            // as untitled.
            edit(d, 1047)->setText(QString());
            click(d, IDOK);
        });
        EXPECT_EQ(s.LineLength, c.stored);
        EXPECT_EQ(s.PopStock, 0);
        EXPECT_EQ(s.CutMode, 2);
        EXPECT_EQ(s.SmtpAuth, 0);
        EXPECT_EQ(s.Title, "no name");
        // The hidden large-mail warning passes through.
        EXPECT_EQ(s.PopWarning, 1);
        EXPECT_EQ(s.PopWarningSize, 500);
        // Clearing the box only disables the days edit. The 7 days are kept, so they are there
        // again if the box is set later.
        EXPECT_EQ(s.PopStockDays, 7);
    }
}

TEST_F(AccountDialogTest, DialupChoiceShowsOnlyWhenTheSystemCanDialAndIsWrittenAtOnce)
{
    const fs::path bin = root() / "bin";
    for (const char* name : {"pppd", "pon", "poff"}) {
        tv::test::writeFile(bin / name, "#!/bin/sh\nexit 0\n");
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    // After OK the registry value equals the state of the box. A missing value opens unchecked and
    // is written as 0. When the system cannot dial, the box is hidden and unchecked, so a stored 1
    // becomes 0 as well. With a click the state flips: a stored 1 ends as 0, a stored 0 as 1.
    struct Case {
        bool canDial;
        int stored; // -1: no value
        bool click;
        bool checkedOnOpen;
        int written;
    } cases[] = {
        {false, 1, false, false, 0}, {true, -1, false, false, 0}, {true, 1, false, true, 1},
        {true, 1, true, true, 0},    {true, 0, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.canDial << " " << c.stored << " " << c.click);
        tv::ras::Paths paths;
        if (c.canDial) {
            paths.pppd = (bin / "pppd").string();
            paths.pon = (bin / "pon").string();
            paths.poff = (bin / "poff").string();
        } else {
            paths.pon = (bin / "missing").string();
        }
        tv::ras::setPaths(paths);
        {
            // The inner scope ends this registry access before the dialog opens and reads the
            // value.
            CRegistryAccess before;
            before.SetKey(HKEY_CURRENT_USER, tv::reg::kProductSettingsKey, KEY_ALL_ACCESS);
            if (c.stored < 0)
                before.DeleteValue("DialupDlgEnable");
            else
                before.WriteInt("DialupDlgEnable", c.stored);
        }

        AccountSettings s;
        const int result = run<CAccountAdvancedDlg>(s, [&](CAccountAdvancedDlg& d) {
            EXPECT_EQ(d.GetDlgItem(4010)->isVisibleTo(&d), c.canDial);
            EXPECT_EQ(d.GetDlgItem(1049)->isVisibleTo(&d), c.canDial);
            EXPECT_EQ(button(d, 1049)->isChecked(), c.checkedOnOpen);
            if (c.click)
                click(d, 1049);
            click(d, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        CRegistryAccess after;
        after.SetKey(HKEY_CURRENT_USER, tv::reg::kProductSettingsKey, KEY_READ);
        // The default of -1 can't be mistaken for a written 0, so a value that was not written at
        // all fails the check.
        EXPECT_EQ(after.GetInt("DialupDlgEnable", -1), c.written);
    }
    // The paths outlive a single dialog, so they are put back to the defaults for the tests that
    // follow.
    tv::ras::setPaths({});
}

// Tab reaches the disconnect choice at its checked button and leaves the group with the next Tab;
// the group is named by its title.
TEST_F(AccountDialogTest, TabMeetsTheCheckedDisconnectChoiceOfANamedGroup)
{
    // The first and the last radio are tried, because the focus must go to the checked button and
    // not simply to the first one of the group.
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        AccountSettings s = sample();
        s.CutMode = mode;
        run<CAccountAdvancedDlg>(s, [&](CAccountAdvancedDlg& d) {
            ASSERT_TRUE(tv::test::showActive(d));
            QAbstractButton* checked = button(d, 1044 + mode);
            edit(d, 1041)->setFocus(); // the control before the group (the dial-up group is hidden here)
            keyInto(d, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), checked);
            keyInto(d, Qt::Key_Tab);
            // With mode 2 the waiting time edit 1042 is enabled and comes next. With mode 0 the
            // Tab goes on to the title edit 1047. In both cases the unchecked radios are not stops
            // of their own.
            EXPECT_EQ(QApplication::focusWidget(), d.GetDlgItem(mode == 2 ? 1042 : 1047)) << "out of the group";
            keyInto(d, Qt::Key_Tab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), checked);
            // A screen reader learns the group's name from the accessible parent of the radio, so
            // the role and the name are checked there and not on the widget.
            QAccessibleInterface* radio = QAccessible::queryAccessibleInterface(checked);
            ASSERT_TRUE(radio && radio->parent());
            EXPECT_EQ(radio->parent()->role(), QAccessible::Grouping);
            EXPECT_EQ(radio->parent()->text(QAccessible::Name), text("切断"));
            click(d, IDCANCEL);
        });
    }
}

TEST_F(AccountDialogTest, OwnSmtpIdNeedsIdAndPasswordBeforeOk)
{
    // The ID is asked for before the password, and the focus goes to the edit that is still empty.
    // The last row shows that both may be empty while the standard way is chosen.
    struct Case {
        bool ownId;
        const char* user;
        const char* password;
        const char* guide; // null: OK ends the dialog
        int focused;
    } cases[] = {
        {true, "", "pw", "メールIDを入力してください", CServerAuthDlg::kUser},
        {true, "id", "", "メールパスワードを入力してください", CServerAuthDlg::kPassword},
        {true, "id", "pw", nullptr, 0},
        {false, "", "", nullptr, 0}, // the standard way needs neither
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ownId << " " << c.user << " " << c.password);
        SpeechLog::clear();
        AccountSettings s;
        bool stayed = false;
        int focused = 0;
        const int result = run<CServerAuthDlg>(s, [&](CServerAuthDlg& d) {
            EXPECT_FALSE(edit(d, 1003)->isEnabled());
            if (c.ownId)
                click(d, 4012);
            EXPECT_EQ(edit(d, 1003)->isEnabled(), c.ownId);
            edit(d, 1003)->setText(QString::fromUtf8(c.user));
            edit(d, 1004)->setText(QString::fromUtf8(c.password));
            click(d, IDOK);
            // OK closed the dialog, so there is nothing left to look at. Otherwise it was refused,
            // and the focus has to be read now, while the dialog is still open.
            if (!d.isVisible())
                return;
            stayed = true;
            focused = GetDlgCtrlID(QApplication::focusWidget());
            const QList<QWidget*> children = d.findChildren<QWidget*>();
            // A refused OK must show exactly one guide window inside the dialog.
            EXPECT_EQ(std::count_if(children.begin(), children.end(),
                                    [](QWidget* w) { return dynamic_cast<CKeyGuideWnd*>(w) != nullptr; }),
                      1);
            // The refused dialog is still running and has to be ended here, or run() would not
            // return. That is also why the speech log holds the word for Cancel after the guide
            // text.
            click(d, IDCANCEL);
        });
        if (c.guide) {
            EXPECT_TRUE(stayed);
            EXPECT_EQ(focused, c.focused);
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_EQ(SpeechLog::texts(), (std::vector<std::string>{c.guide, "パス"}));
            // The refused OK must not have stored anything, not even the choice of the own ID.
            EXPECT_EQ(s.SmtpAuthId, 0);
            EXPECT_EQ(s.SmtpAuthUser, "");
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_EQ(s.SmtpAuthId, c.ownId ? 1 : 0);
            EXPECT_EQ(s.SmtpAuthUser, c.user);
            EXPECT_EQ(s.SmtpAuthPass, c.password);
        }
    }
}

TEST_F(AccountDialogTest, CancelSpeaksPassInEveryDialog)
{
    using Runner = std::function<int(AccountSettings&)>;
    // Takes the base class, so the same action fits the three dialog types. Escape is used here to
    // cover the keyboard way, as other tests click the Cancel button.
    auto cancel = [](Dialog& d) { keyInto(d, Qt::Key_Escape); };
    const Runner runners[] = {
        [&](AccountSettings& s) { return run<CAccountDlg>(s, cancel); },
        [&](AccountSettings& s) { return run<CAccountAdvancedDlg>(s, cancel); },
        [&](AccountSettings& s) { return run<CServerAuthDlg>(s, cancel); },
    };
    for (const Runner& r : runners) {
        SpeechLog::clear();
        AccountSettings s = sample();
        EXPECT_EQ(r(s), IDCANCEL);
        EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"パス"});
        expectSameSettings(s, sample());
    }
}

TEST_F(AccountDialogTest, NestedDialogsChangeTheSameSettings)
{
    AccountSettings s = sample();
    run<CAccountDlg>(s, [](CAccountDlg& main) {
        // Each inner action is registered before the click that opens its window, because that
        // click returns only when the inner window has closed. The port is therefore typed after
        // the authentication dialog has ended.
        whenUp<CAccountAdvancedDlg>([](CAccountAdvancedDlg& advanced) {
            whenUp<CServerAuthDlg>([](CServerAuthDlg& auth) {
                click(auth, 4011);
                click(auth, IDOK);
            });
            click(advanced, 3);
            edit(advanced, 1041)->setText(QStringLiteral("2525"));
            click(advanced, IDOK);
        });
        click(main, 1007);
        // Cancelling the main dialog does not undo what the inner dialogs confirmed, since they
        // write to the same settings object. SmtpAuthId goes from 1 to 0 and SmtpPort from 587 to
        // 2525 although the outer result is Cancel.
        click(main, IDCANCEL);
    });
    EXPECT_EQ(s.SmtpAuthId, 0);
    EXPECT_EQ(s.SmtpPort, 2525);
}

TEST_F(AccountDialogTest, ExportThenImportCarriesTheAccountButNotItsSmtpAuthentication)
{
    const fs::path file = root() / "export.acd";
    AccountSettings source = sample();
    run<CAccountDlg>(source, [&](CAccountDlg& d) {
        // This text is not confirmed with OK, yet the import below must find it: the export takes
        // what the dialog shows, not the stored settings.
        typeAndLeave(d, 1002, QStringLiteral("pop.typed.jp"));
        whenUp<QFileDialog>([&](QFileDialog& f) { chooseFile(f, file); });
        click(d, 1009);
        click(d, IDCANCEL);
    });
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(SpeechLog::texts(), (std::vector<std::string>{"アカウント情報を書き出しました", "パス"}));
    const std::string stored = tv::test::readFile(file);
    // The POP password must not be readable in the file. It still travels in protected form,
    // because the import below has to restore it.
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    EXPECT_EQ(stored.find("auth-user"), std::string::npos);

    SpeechLog::clear();
    // Holds its own values for what an export leaves out: SMTP authentication, the disconnect mode
    // and the default mark. They must survive the import, so they are set to differ from the
    // sample where that matters.
    AccountSettings target;
    target.SmtpAuth = 1;
    target.SmtpAuthUser = "kept";
    target.SmtpAuthPass = "kept-pass";
    target.CutMode = 0;
    target.DefaultAccount = 1;
    QString popShown;
    run<CAccountDlg>(target, [&](CAccountDlg& d) {
        whenUp<QFileDialog>([&](QFileDialog& f) { chooseFile(f, file); });
        click(d, 1008);
        // Read before OK, to show that the import fills the open dialog at once. The focus returns
        // to the first edit, the sender name.
        popShown = edit(d, 1002)->text();
        EXPECT_EQ(d.focusWidget(), d.GetDlgItem(1005));
        click(d, IDOK);
    });
    EXPECT_EQ(popShown, "pop.typed.jp");
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"情報を取り込みました"});
    // Starts from the exported sample, then puts back the target's own values for the fields that
    // an import leaves alone. The sample's disconnect mode 1 and waiting time 5, for example, must
    // not arrive.
    AccountSettings expected = sample();
    expected.Pop = "pop.typed.jp";
    expected.SmtpAuth = 1;
    expected.SmtpAuthId = 0;
    expected.SmtpAuthUser = "kept";
    expected.SmtpAuthPass = "kept-pass";
    expected.CutMode = 0;
    expected.CutWaitingTime = 0;
    expected.DefaultAccount = 1;
    expectSameSettings(target, expected);
}

TEST_F(AccountDialogTest, ImportOfAFileThatIsNoAccountChangesNothing)
{
    // The first content has zero bytes in it, so its length of 16 is given explicitly; without it
    // the string would end at the first zero. The second has the keys under another section. The
    // third has the right section but no title, which is enough to refuse it.
    const std::pair<const char*, std::string> files[] = {
        {"garbage.acd", std::string("\x89PNG\r\n\x1a\n\0\0binary", 16)},
        {"other.acd", "[OtherSection]\nTitle=Work\nPop=pop.other.jp\n"},
        {"untitled.acd", "[AccountSection]\nPop=pop.other.jp\nLineLength=10\n"},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const fs::path file = root() / name;
        tv::test::writeFile(file, bytes);
        SpeechLog::clear();
        AccountSettings s = sample();
        QString popShown, boxText;
        run<CAccountDlg>(s, [&](CAccountDlg& d) {
            // An unconfirmed edit that a refused import must leave standing. It shows that nothing
            // was filled in, not even the POP server that two of the files contain.
            edit(d, 1002)->setText(QStringLiteral("pop.typed.jp"));
            whenUp<QFileDialog>([&](QFileDialog& f) {
                // The message box is registered before the file is chosen, since it can come up as
                // soon as the choice is confirmed and would then block with nobody to close it.
                whenUp<CMessageDlg>([&](CMessageDlg& box) {
                    boxText = QString::fromStdString(tv::cp::toUtf8(box.m_text));
                    box.done(IDOK);
                });
                chooseFile(f, file);
            });
            click(d, 1008);
            popShown = edit(d, 1002)->text();
            click(d, IDCANCEL);
        });
        EXPECT_EQ(popShown, "pop.typed.jp");
        EXPECT_EQ(boxText, text("情報を取り込めませんでした"));
        EXPECT_EQ(SpeechLog::texts(), (std::vector<std::string>{"情報を取り込めませんでした", "パス"}));
        expectSameSettings(s, sample());
    }
}

} // namespace
