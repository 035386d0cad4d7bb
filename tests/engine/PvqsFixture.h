#pragma once
// The engine module as its callers use it: PVQS.so loaded from the product folder, every request
// through PVQS_Event. Accounts and their stores are made on disk beforehand the way account creation
// makes them; the tests read the store back with the mail database class. The module fixes its data
// folder at its first start, so all tests of one process share one data folder, emptied before each.

#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/api/Pvqs.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Message.h"
#include "tests/support/MailServers.h"
#include "tests/support/ModalTest.h"
#include "tests/support/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline intptr_t str(const std::string& text) { return reinterpret_cast<intptr_t>(text.c_str()); }

// The data folder of the engine in this process; removed when the process ends.
class EngineDataFolder {
public:
    EngineDataFolder()
    {
        std::string name = (std::filesystem::temp_directory_path() / "tavrel-engine-XXXXXX").string();
        if (::mkdtemp(name.data()) != nullptr)
            m_path = name;
    }
    ~EngineDataFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    EngineDataFolder(const EngineDataFolder&) = delete;
    EngineDataFolder& operator=(const EngineDataFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    static const EngineDataFolder& instance()
    {
        static const EngineDataFolder folder;
        return folder;
    }

private:
    std::filesystem::path m_path;
};

class PvqsTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        const std::filesystem::path& data = EngineDataFolder::instance().path();
        ASSERT_FALSE(data.empty());
        for (const auto& entry : std::filesystem::directory_iterator(data))
            std::filesystem::remove_all(entry.path());
        tv::reg::HKEY key = nullptr;
        ASSERT_EQ(tv::reg::RegCreateKeyEx(tv::reg::HKEY_CURRENT_USER, tv::reg::kProductSettingsKey,
                                          tv::reg::KEY_ALL_ACCESS, &key),
                  tv::reg::ERROR_SUCCESS);
        const std::string text = tv::os::fromFsPath(data);
        tv::reg::RegSetValueEx(key, "DataPath", tv::reg::REG_SZ, text.c_str(),
                               static_cast<tv::reg::DWORD>(text.size() + 1));
        tv::reg::RegCloseKey(key);
        tv::test::setWindowOperation(1); // the box dialog's guides, not message boxes
        void* module = tv::os::loadModule("PVQS");
        ASSERT_NE(module, nullptr);
        m_begin = reinterpret_cast<PVQS_BeginFn>(tv::os::moduleSymbol(module, "PVQS_Begin"));
        m_end = reinterpret_cast<PVQS_EndFn>(tv::os::moduleSymbol(module, "PVQS_End"));
        m_event = reinterpret_cast<PVQS_EventFn>(tv::os::moduleSymbol(module, "PVQS_Event"));
        m_accountDialog = reinterpret_cast<PVQS_AccountDialogFn>(tv::os::moduleSymbol(module, "PVQS_AccountDialog"));
        m_boxDialog = reinterpret_cast<PVQS_BoxDialogFn>(tv::os::moduleSymbol(module, "PVQS_BoxDialog"));
        m_mailData = reinterpret_cast<PVQS_MailDataFn>(tv::os::moduleSymbol(module, "PVQS_MailData"));
        ASSERT_TRUE(m_begin && m_end && m_event && m_accountDialog && m_boxDialog && m_mailData);
    }

    void TearDown() override
    {
        for (; m_begun > 0; --m_begun)
            m_end();
        TavrelTest::TearDown();
    }

    int begin()
    {
        ++m_begun;
        return m_begin();
    }
    void end()
    {
        --m_begun;
        m_end();
    }
    intptr_t ev(intptr_t handle, unsigned code, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0)
    {
        return m_event(handle, code, p1, p2, p3);
    }

    std::string mailStore() const { return tv::os::fromFsPath(EngineDataFolder::instance().path() / "@MBX") + "/"; }

    // An account folder with its file, store and standard boxes; returns the folder.
    // Points the account's POP3 and SMTP at the test servers with their user; adjust changes more
    // before the account is saved. False when it could not be saved.
    static bool useTestServers(const std::string& folder, const tv::test::MailServers& servers,
                               const std::function<void(CAccount&)>& adjust = {})
    {
        CAccount account(folder + "MBX.acd");
        account.Smtp = account.Pop = "127.0.0.1";
        account.SmtpPort = servers.smtpPort();
        account.PopPort = servers.pop3Port();
        account.PopUser = tv::test::MailServers::kUser;
        account.Poppass = tv::test::MailServers::kPassword;
        if (adjust)
            adjust(account);
        return account.Save() == 0;
    }
    std::string makeAccount(const std::string& title, const std::string& fromName = {},
                            const std::string& fromMail = {})
    {
        CAccount account;
        account.Title = title;
        account.FromName = fromName;
        account.FromMail = fromMail;
        EXPECT_EQ(account.CreateFolder(mailStore()), 0);
        return account.Folder();
    }

    // A received mail stored straight into an account's store; returns its mail ID.
    static int addMail(const std::string& folder, int boxId, const std::string& subject, int recvAttr = 2,
                       const std::string& from = "sender@example.jp", const std::string& body = "body")
    {
        CMailDatabase db;
        EXPECT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        CMailData mail;
        mail.Subject = subject;
        mail.From = from;
        mail.Body = body;
        mail.Record.BoxID = boxId;
        mail.Record.RecvAttr = recvAttr;
        mail.Record.SendRecvTime = {2026, 12, 4, 17, 10, 30, 0, 0};
        EXPECT_EQ(mail.BuildTextBlock(), 0);
        char* block = nullptr;
        int32_t size = 0;
        MailRecord* rec = nullptr;
        mail.GetTextBlock(&block, &size, &rec);
        EXPECT_EQ(db.AddMail(*rec, block, size), 0);
        return rec->MailID;
    }

    // Every mail row of the store.
    static std::vector<MailRecord> mails(const std::string& folder)
    {
        CMailDatabase db;
        EXPECT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        MailRecord* array = nullptr;
        int count = 0;
        EXPECT_EQ(db.LoadMails(&array, count), 0);
        std::vector<MailRecord> rows(array, array + count);
        FreeRecordArray(array);
        return rows;
    }

    std::string getString(intptr_t handle, int kind, size_t size = 256)
    {
        std::vector<char> buffer(size + 1, 'x');
        EXPECT_EQ(ev(handle, PVQS_EV_GETSTRING, kind, reinterpret_cast<intptr_t>(buffer.data()), intptr_t(size)), 0);
        return buffer.data();
    }

    // Answers the next box-name dialog: its title and initial name are recorded, then the name is
    // entered and OK (or Cancel) pressed. emptyFirst tries OK with an empty name before.
    void answerBoxDialog(const std::string& name, bool ok, bool emptyFirst = false)
    {
        tv::test::onModal([this, name, ok, emptyFirst](QWidget& window) {
            QWidget* dialog = &window;
            dialogTitle = tv::cp::fromUtf8(dialog->windowTitle().toStdString());
            auto* edit = qobject_cast<QLineEdit*>(tv::ui::GetDescendantWindow(dialog, 1060));
            ASSERT_NE(edit, nullptr);
            dialogInitial = tv::cp::fromUtf8(edit->text().toStdString());
            if (emptyFirst) {
                edit->clear();
                qobject_cast<QAbstractButton*>(tv::ui::GetDescendantWindow(dialog, 1))->click();
                stayedOpen = QApplication::activeModalWidget() == dialog;
            }
            edit->setText(QString::fromStdString(tv::cp::toUtf8(name)));
            auto* button = qobject_cast<QAbstractButton*>(tv::ui::GetDescendantWindow(dialog, ok ? 1 : 2));
            ASSERT_NE(button, nullptr);
            button->click();
        });
    }

    // Answers the next modal window other than after: act works on it, then OK (or Cancel) is pressed.
    static void answerAccountDialog(std::function<void(QWidget&)> act, bool ok, QWidget* after = nullptr)
    {
        tv::test::onModal(
            [act, ok](QWidget& dialog) {
                if (act)
                    act(dialog);
                auto* button = qobject_cast<QAbstractButton*>(tv::ui::GetDescendantWindow(&dialog, ok ? 1 : 2));
                ASSERT_NE(button, nullptr);
                button->click();
            },
            after);
    }
    static void setItemText(QWidget& dialog, int id, const std::string& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(tv::ui::GetDescendantWindow(&dialog, id));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(tv::cp::toUtf8(text)));
    }
    static void clickItem(QWidget& dialog, int id)
    {
        auto* button = qobject_cast<QAbstractButton*>(tv::ui::GetDescendantWindow(&dialog, id));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    std::vector<std::string> boxNames(intptr_t account)
    {
        std::vector<std::string> names;
        for (intptr_t p = 1; p <= ev(account, PVQS_EV_BOXCOUNT); ++p)
            names.push_back(getString(ev(account, PVQS_EV_GETBOX, p), PVQS_STR_BOXNAME));
        return names;
    }

    std::string dialogTitle;
    std::string dialogInitial;
    bool stayedOpen = false;

private:
    PVQS_BeginFn m_begin = nullptr;
    PVQS_EndFn m_end = nullptr;
    PVQS_EventFn m_event = nullptr;
    int m_begun = 0;

protected:
    PVQS_AccountDialogFn m_accountDialog = nullptr;
    PVQS_BoxDialogFn m_boxDialog = nullptr;
    PVQS_MailDataFn m_mailData = nullptr;
};
