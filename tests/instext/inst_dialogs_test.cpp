#include "instext/InstDialogs.h"
#include "instext/InstSystem.h"

#include "platform/codepage/CodePage.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Message.h"
#include "tests/instext/ModalScript.h"
#include "tests/support/TestEnv.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using tv::test::onModal;
using tv::test::press;
using namespace tv::reg;

namespace {

class InstDialogsTest : public tv::test::TavrelTest {
protected:
    tv::test::ModalWatchdog watchdog;
};

QLineEdit* pathEdit(QWidget* dialog) { return dialog->findChild<QLineEdit*>(); }

TEST_F(InstDialogsTest, DestinationFitsTheCallersBuffer)
{
    // 300 characters typed: the text stops at 259 bytes, so the path and its NUL fit 260 bytes.
    char buffer[tv::inst::kPathBuffer + 8];
    std::memset(buffer, '#', sizeof buffer);
    const std::string proposal = "/opt/app";
    std::strcpy(buffer, proposal.c_str());
    onModal([&](QWidget* d) {
        QLineEdit* edit = pathEdit(d);
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, "/" + QString(299, 'a'));
        EXPECT_EQ(edit->text().size(), 259);
        press(Qt::Key_Return); // on to the buttons
        // Not the proposal: the new folder is confirmed first.
        onModal(
            [](QWidget* confirm) {
                auto* question = confirm->findChild<QLabel*>();
                ASSERT_NE(question, nullptr);
                EXPECT_TRUE(question->text().contains("/Aaaa")) << question->text().toStdString();
                press(Qt::Key_Return); // はい
            },
            d);
        press(Qt::Key_Return);
    });
    EXPECT_EQ(tv::inst::runDestFolderDialog(buffer), 1);
    EXPECT_EQ(std::strlen(buffer), 259u);
    EXPECT_EQ(buffer[tv::inst::kPathBuffer], '#');
}

TEST_F(InstDialogsTest, RefusalKeepsTheDialogAndTheProposalNeedsNoCheck)
{
    char buffer[tv::inst::kPathBuffer];
    const std::string missing = (root() / "not yet").string();
    std::strcpy(buffer, missing.c_str());
    QString refusal;
    bool selectedAfter = false;
    onModal([&](QWidget* d) {
        QLineEdit* edit = pathEdit(d);
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, "/tmp/a?b");
        press(Qt::Key_Tab);
        onModal(
            [&, d](QWidget* box) {
                refusal = static_cast<QMessageBox*>(box)->text();
                press(Qt::Key_Return);
                // Once the refusal is gone the dialog is made active again (the offscreen platform does
                // not do it itself); once the path has the focus the script goes on. Both are polled, so
                // nothing waits inside the refusal's own event loop.
                const auto isDialog = [d](const QWidget& window) { return &window == d; };
                tv::test::onModalWindow([](QWidget& dialog) { dialog.activateWindow(); }, isDialog);
                tv::test::onModalWindow(
                    [&, d](QWidget&) {
                        selectedAfter = pathEdit(d)->hasSelectedText();
                        // The proposal, unchanged, is taken without checks although its folder does not
                        // exist.
                        pathEdit(d)->setText(QString::fromStdString(missing));
                        press(Qt::Key_Tab);
                        press(Qt::Key_Return);
                    },
                    [isDialog, d](const QWidget& window) {
                        return isDialog(window) && QApplication::focusWidget() == pathEdit(d);
                    });
            },
            d);
        press(Qt::Key_Return);
    });
    EXPECT_EQ(tv::inst::runDestFolderDialog(buffer), 1);
    EXPECT_EQ(refusal, QString::fromUtf8("ﾊﾟｽ名の中に無効な文字が含まれています。"));
    EXPECT_TRUE(selectedAfter);
    EXPECT_EQ(std::string(buffer), missing);
}

TEST_F(InstDialogsTest, ACaseVariantOfTheProposalIsChecked)
{
    // "App" is an existing file beside the proposed folder "app": another name on this file system.
    tv::test::writeFile(root() / "App", "x");
    char buffer[tv::inst::kPathBuffer];
    std::strcpy(buffer, (root() / "app").string().c_str());
    QString refusal;
    onModal([&](QWidget* d) {
        pathEdit(d)->setText(QString::fromStdString((root() / "App").string()));
        press(Qt::Key_Tab);
        onModal(
            [&, d](QWidget* box) {
                refusal = static_cast<QMessageBox*>(box)->text();
                press(Qt::Key_Return);
                QTimer::singleShot(0, [d] {
                    d->activateWindow(); // the offscreen platform does not reactivate the dialog itself
                    ASSERT_TRUE(tv::test::waitForFocus(pathEdit(d)));
                    press(Qt::Key_Escape);
                });
            },
            d);
        press(Qt::Key_Return);
    });
    EXPECT_EQ(tv::inst::runDestFolderDialog(buffer), 0);
    EXPECT_EQ(refusal, QString::fromUtf8("同じ名前のﾌｧｲﾙが存在します。別の名前を入力してください。"));
}

TEST_F(InstDialogsTest, ExistingFolderIsCheckedAsTyped)
{
    // File names are case-sensitive: the folder as typed exists, so no new folder is proposed.
    const fs::path existing = root() / "Mixed Case";
    fs::create_directories(existing);
    char buffer[tv::inst::kPathBuffer] = "/opt/app";
    bool asked = false;
    onModal([&](QWidget* d) {
        pathEdit(d)->setText(QString::fromStdString(existing.string()));
        press(Qt::Key_Tab);
        QTimer::singleShot(100, d, [&, d] {
            if (QWidget* m = QApplication::activeModalWidget(); m && m != d) {
                asked = true;
                press(Qt::Key_Return);
            }
        });
        press(Qt::Key_Return);
    });
    EXPECT_EQ(tv::inst::runDestFolderDialog(buffer), 1);
    EXPECT_FALSE(asked);
    EXPECT_EQ(std::string(buffer), existing.string());
}

TEST_F(InstDialogsTest, BackAndKeyMode)
{
    char buffer[tv::inst::kPathBuffer] = "/opt/app";
    onModal([](QWidget*) {
        press(Qt::Key_Tab);
        press(Qt::Key_Right); // Back
        press(Qt::Key_Return);
    });
    EXPECT_EQ(tv::inst::runDestFolderDialog(buffer), 2);

    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\QRW\\ZORU\\Settings", KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    auto read = [&](const char* name) {
        DWORD v = 0, type = 0, size = sizeof v;
        return RegQueryValueEx(key, name, &type, &v, &size) == ERROR_SUCCESS ? static_cast<long>(v) : -2L;
    };
    // Not the first run: nothing shown, nothing written.
    const DWORD started = 2;
    RegSetValueEx(key, "StartingKeymode", REG_DWORD, &started, sizeof started);
    tv::inst::runKeyModeDialog(0);
    EXPECT_EQ(read("StartingBrlKeyposition"), -2);

    const DWORD first = 0xFFFFFFFFu;
    RegSetValueEx(key, "StartingKeymode", REG_DWORD, &first, sizeof first);
    onModal([](QWidget*) {
        press(Qt::Key_Right); // ﾄﾙﾍﾞ EP
        press(Qt::Key_Return);
    });
    tv::inst::runKeyModeDialog(1);
    EXPECT_EQ(read("StartingKeymode"), 2);
    EXPECT_EQ(read("StartingBrlKeyposition"), 1);
    EXPECT_EQ(read("StartingBrlMode"), 0);

    // Escape on the first run gives the FJ setting.
    RegSetValueEx(key, "StartingKeymode", REG_DWORD, &first, sizeof first);
    onModal([](QWidget*) {
        press(Qt::Key_Right);
        press(Qt::Key_Right); // ﾌﾙｷｰ chosen, then cancelled
        press(Qt::Key_Escape);
    });
    tv::inst::runKeyModeDialog(0);
    EXPECT_EQ(read("StartingKeymode"), 2);
    EXPECT_EQ(read("StartingBrlKeyposition"), 0);
    EXPECT_EQ(read("StartingBrlMode"), 0);
    RegCloseKey(key);
}

TEST_F(InstDialogsTest, ProgramSelectionOffersWhatTheSourceHas)
{
    const fs::path source = root() / "src";
    fs::create_directories(source / "ZORU8");
    fs::create_directories(source / "QUILLO");
    int ints[6] = {9, 9, 9, 9, 9, 9};
    QString brailleCaption;
    bool readerEnabled = true;
    onModal([&](QWidget* d) {
        brailleCaption = qobject_cast<QCheckBox*>(tv::ui::GetDescendantWindow(d, 1002))->text();
        readerEnabled = tv::ui::GetDescendantWindow(d, 1001)->isEnabled();
        press(Qt::Key_Tab);   // from the braille box (the first enabled group) to the editor box
        press(Qt::Key_Space); // the editor unchecked
        press(Qt::Key_Tab, Qt::ShiftModifier);
        press(Qt::Key_Return, Qt::ShiftModifier); // Shift+Enter is OK
    });
    const std::string src = source.string();
    EXPECT_EQ(
        tv::inst::runProgramSelectDialog(1, src.c_str(), &ints[0], &ints[1], &ints[2], &ints[3], &ints[4], &ints[5]),
        1);
    EXPECT_EQ(brailleCaption, "ZORU8");
    EXPECT_FALSE(readerEnabled);
    const int expected[6] = {0, 0, 0, 0, 0, 1}; // no ZORU folder: only the version-8 int gets the box
    EXPECT_TRUE(std::equal(std::begin(ints), std::end(ints), std::begin(expected)))
        << "got " << ints[0] << ints[1] << ints[2] << ints[3] << ints[4] << ints[5];
}

} // namespace
