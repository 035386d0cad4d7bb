// The move-to-box and reply-to dialogs, and the TvMlList module as a host loads it.

#include "mllist/MlDialogs.h"
#include "mllist/MlListUi.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxFrame.h"
#include "shared/SpeechApi.h"
#include "tests/mllist/MailListFixture.h"
#include "tests/support/PmxTestHost.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QTimer>

using tv::cp::sj;
using tv::test::SpeechLog;

namespace {

// Goes from CP932 through UTF-8 to a QString, so that expected texts can be compared with what a
// widget shows.
QString qt(const std::string& cp932) { return QString::fromStdString(tv::cp::toUtf8(cp932)); }

using MlDialogTest = tv::test::SpeechTest;

} // namespace

TEST_F(MlDialogTest, MoveDialogStartsOnTheFirstBoxAndEscapeSaysPass)
{
    CMlMoveBoxDlg dialog;
    dialog.SetBoxNames({sj("受信"), sj("仕事"), sj("趣味")});
    // Has to be set up before DoModal, which returns only after the dialog has been closed; the
    // action checks the dialog and then closes it.
    onDialog([](QWidget& d) {
        auto* list = qobject_cast<QListWidget*>(static_cast<tv::ui::Dialog&>(d).GetDlgItem(4002));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 3);
        EXPECT_EQ(list->currentRow(), 0);
        static_cast<CMlMoveBoxDlg&>(d).OnCancel();
    });
    EXPECT_EQ(dialog.DoModal(), tv::ui::IDCANCEL);
    EXPECT_EQ(SpeechLog::texts().back(), "パス");

    // The same object is shown a second time without setting the names again, so they must outlast
    // the first run.
    onDialog([](QWidget& d) {
        auto* list = qobject_cast<QListWidget*>(static_cast<tv::ui::Dialog&>(d).GetDlgItem(4002));
        ASSERT_NE(list, nullptr);
        list->setCurrentRow(2);
        static_cast<CMlMoveBoxDlg&>(d).OnOK();
    });
    EXPECT_EQ(dialog.DoModal(), tv::ui::IDOK);
    // A zero-based index into the names given, still readable after the dialog has closed: 2 is
    // the third box.
    EXPECT_EQ(dialog.GetSelection(), 2);
}

TEST_F(MlDialogTest, ReplyToDialogNamesTheSenderAndOffersOnlyWhatExists)
{
    // Mask bit 1 offers the sender, 2 the separate reply address and 4 all recipients, so 5 is
    // sender and all. The expected results 1 to 4 stand for the sender, reply-to, all and cancel
    // buttons. The sender's text uses the trimmed display name or, without one, the address.
    const struct {
        int mask;
        std::string from, replyTo;
        int press;
        int result;
        const char* senderText;
        bool replyToEnabled, allEnabled;
    } cases[] = {
        {1, " Sato  <sato@x.jp>", "", CMlReplyToDlg::IDC_SENDER, 1, "差出人 Satoに返信", false, false},
        {7, "sato@x.jp", "list@x.jp", CMlReplyToDlg::IDC_REPLYTO, 2, "差出人 sato@x.jpに返信", true, true},
        {5, "sato@x.jp", "", CMlReplyToDlg::IDC_ALL, 3, "差出人 sato@x.jpに返信", false, true},
        {5, "sato@x.jp", "", CMlReplyToDlg::IDC_CANCELBTN, 4, "差出人 sato@x.jpに返信", false, true},
    };
    for (const auto& c : cases) {
        CMlReplyToDlg dialog;
        dialog.SetChoices(c.mask, c.from, c.replyTo);
        // Capturing by reference works because the action runs inside DoModal below, while the
        // case and the dialog still exist.
        onDialog([&](QWidget& d) {
            auto button = [&](int id) {
                return qobject_cast<QAbstractButton*>(static_cast<tv::ui::Dialog&>(d).GetDlgItem(id));
            };
            ASSERT_TRUE(button(CMlReplyToDlg::IDC_SENDER) && button(CMlReplyToDlg::IDC_REPLYTO));
            EXPECT_EQ(button(CMlReplyToDlg::IDC_SENDER)->text(), QString::fromUtf8(c.senderText));
            EXPECT_EQ(button(CMlReplyToDlg::IDC_REPLYTO)->isEnabled(), c.replyToEnabled);
            EXPECT_EQ(button(CMlReplyToDlg::IDC_ALL)->isEnabled(), c.allEnabled);
            // Without a reply address the button stays visible but disabled, and shows a fixed
            // text in place of an address.
            if (!c.replyToEnabled) {
                EXPECT_EQ(button(CMlReplyToDlg::IDC_REPLYTO)->text(), qt(sj("差出人とは別の返信先 に返信")));
            }
            // Sends the notification of a double click, which must choose and close the dialog
            // just as a press would.
            tv::ui::SendMessage(&d, tv::ui::WM_COMMAND, tv::ui::MAKEWPARAM(unsigned(c.press), tv::ui::BN_DOUBLECLICKED),
                                0);
        });
        EXPECT_EQ(dialog.DoModal(), c.result) << c.from;
    }
}

TEST_F(MailListTest, ModuleShowsABoxInItsHost)
{
    store({{.Subject = "one"}, {.Subject = "two", .Day = 2}});
    // Paired with FreeSpeechApi at the end of the test, after both controls have been closed.
    LoadSpeechApi();
    tv::test::PmxTestHost host;
    void* module = tv::test::PmxTestHost::loadModule(tv::test::productDir() / "TvMlList.so");
    ASSERT_NE(module, nullptr);
    CPmxFrame* control = host.open(module, 0);
    ASSERT_NE(control, nullptr);
    PmxBoxInfo box{};
    box.account = int32_t(account);
    box.box = BoxInbox;
    std::strcpy(box.name, "In");
    // The box travels as a pointer in the last argument. The control answers 0 when it shows the
    // box, and -1 further down, when the account is 0.
    EXPECT_EQ(tv::ui::SendMessage(control, tv::ui::WM_PMX_SELECTBOX, 0, reinterpret_cast<tv::ui::LPARAM>(&box)), 0);
    PmxBoxInfo shown{};
    // Here the control fills the structure in, which shows that it kept the box it was given.
    tv::ui::SendMessage(control, tv::ui::WM_PMX_GETBOX, 0, reinterpret_cast<tv::ui::LPARAM>(&shown));
    EXPECT_EQ(std::string(shown.name), "In");
    EXPECT_EQ(shown.box, BoxInbox);
    box.account = 0;
    EXPECT_EQ(tv::ui::SendMessage(control, tv::ui::WM_PMX_SELECTBOX, 0, reinterpret_cast<tv::ui::LPARAM>(&box)), -1);
    // A reload still succeeds after the refused selection.
    EXPECT_EQ(tv::ui::SendMessage(control, tv::ui::WM_PMX_RELOADBOX, 0, 0), 0);
    // Lets queued events run before the host's notifications are examined; the first of them must
    // announce the creation.
    QApplication::processEvents();
    ASSERT_FALSE(host.notifications.empty());
    EXPECT_EQ(host.notifications.front().first, unsigned(PMXN_CREATED));
    host.close(module, control);
    QApplication::processEvents();

    // As a window of its own, with the list's menu.
    CPmxFrame* popup = host.open(module, 1);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->HasWindow());
    // Uses the structure the first control filled in, because box has had its account set to 0
    // since.
    EXPECT_EQ(tv::ui::SendMessage(popup, tv::ui::WM_PMX_SELECTBOX, 0, reinterpret_cast<tv::ui::LPARAM>(&shown)), 0);
    host.close(module, popup);
    QApplication::processEvents();
    FreeSpeechApi();
}

namespace {
// Takes the place of the desktop: it keeps the URL and reports success, so no browser starts
// during the test.
class UrlRecorder : public tv::MlListUi {
public:
    bool openWithDesktop(const QUrl& url) override
    {
        opened.push_back(url.toString().toStdString());
        return true;
    }
    std::vector<std::string> opened;
};
} // namespace

TEST_F(MlDialogTest, OnlyWebUrlsReachTheDesktop)
{
    UrlRecorder recorder;
    // The recorder is a local object held by a global pointer, so the pointer is reset below
    // before the test ends.
    tv::setMlListUi(&recorder);
    CPmxSettings settings;
    // Both texts begin like a known scheme but have no "://" and host behind it. They are refused
    // without a word being spoken.
    EXPECT_FALSE(tv::OpenMailUrl(settings, "ftp"));
    EXPECT_FALSE(tv::OpenMailUrl(settings, "http-not-a-url; rm -rf ~"));
    EXPECT_TRUE(SpeechLog::texts().empty());
    EXPECT_TRUE(tv::OpenMailUrl(settings, "https://example.jp/a?b=1"));
    tv::setMlListUi(nullptr);
    EXPECT_EQ(recorder.opened, std::vector<std::string>{"https://example.jp/a?b=1"});
    // The announcement comes only with a URL that is really handed over.
    EXPECT_EQ(SpeechLog::texts().back(), "ブラウザーを起動します");
}
