/*
 * Runs the box name dialog modally under a scripted set of steps and checks the return code, the
 * stored name and the recorded speech. Each test fills a dialog on the stack and passes lambdas to
 * run(), which plays them while Run() is blocking. The lambdas act through edit() and press(), so
 * typing and button commands reach the dialog without real input events.
 */
#include "engine/ui/BoxNameDlg.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageIds.h"
#include "shared/SpeechApi.h"
#include "tests/support/ModalTest.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"

#include <QLineEdit>
#include <QTest>

#include <functional>

using tv::cp::sj;

namespace {

class BoxNameDlgTest : public tv::test::SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        tv::test::setWindowOperation(1);
    }

    // Runs the dialog; the steps run one after another once it is open.
    int run(CBoxNameDlg& dlg, std::vector<std::function<void()>> steps)
    {
        // The hook has to be in place before Run(), which comes back only once the dialog has
        // closed.
        tv::test::onModal<CBoxNameDlg>([steps](CBoxNameDlg& shown) {
            for (const auto& step : steps) {
                // A step that closes the dialog ends the script, so later steps do not act on a
                // hidden dialog.
                if (!shown.isVisible())
                    return;
                step();
                QTest::qWait(10);
            }
        });
        return dlg.Run(sj("ボックスの作成"));
    }

    static QLineEdit* edit(CBoxNameDlg& dlg)
    {
        return static_cast<QLineEdit*>(dlg.GetDlgItem(CBoxNameDlg::IDC_BOXNAME));
    }
    static void press(CBoxNameDlg& dlg, int id) { dlg.OnCommand(static_cast<tv::ui::UINT>(id), 0); }
};

TEST_F(BoxNameDlgTest, EmptyNameShowsTheGuideAndStaysOpenSpacesAreAccepted)
{
    CBoxNameDlg dlg;
    bool guideShown = false;
    const int result = run(dlg, {
                                    [&] { press(dlg, tv::ui::IDOK); },
                                    [&] {
                                        // This step runs only if the first OK left the dialog
                                        // open, so a true value proves both the guide and the
                                        // refusal.
                                        guideShown = dlg.findChild<QWidget*>(QStringLiteral("VEL_GuideWnd")) != nullptr;
                                        edit(dlg)->setText(QStringLiteral("  "));
                                        press(dlg, tv::ui::IDOK);
                                    },
                                });
    EXPECT_TRUE(guideShown);
    EXPECT_EQ(result, tv::ui::IDOK);
    EXPECT_EQ(dlg.m_boxName, "  ");
    EXPECT_EQ(dlg.windowTitle().toStdString(), "ボックスの作成");
    EXPECT_EQ(tv::test::SpeechLog::texts(), std::vector<std::string>{"ボックス名を入力してください"});
}

TEST_F(BoxNameDlgTest, NameIsCutToThirtyBytesOnACharacterBoundary)
{
    CBoxNameDlg dlg;
    // 29 single bytes plus one double-byte character make 31; a cut at byte 30 would split the
    // character, so 29 bytes remain.
    dlg.m_boxName = std::string(29, 'a') + sj("箱");
    std::string shown;
    const int result = run(dlg, {[&] {
                               shown = tv::cp::fromUtf8(edit(dlg)->text().toStdString());
                               edit(dlg)->end(false);
                               // One byte is still free, but each inserted character needs two, so
                               // neither gets in.
                               edit(dlg)->insert(QStringLiteral("受信"));
                               press(dlg, tv::ui::IDOK);
                           }});
    EXPECT_EQ(result, tv::ui::IDOK);
    EXPECT_EQ(shown, std::string(29, 'a'));
    EXPECT_EQ(dlg.m_boxName, std::string(29, 'a')); // a double-byte character does not fit any more
}

TEST_F(BoxNameDlgTest, CancelSpeaksPass)
{
    CBoxNameDlg dlg;
    dlg.m_boxName = sj("仕事");
    const int result = run(dlg, {[&] { press(dlg, tv::ui::IDCANCEL); }});
    EXPECT_EQ(result, tv::ui::IDCANCEL);
    EXPECT_EQ(dlg.m_boxName, sj("仕事"));
    EXPECT_EQ(tv::test::SpeechLog::texts(), std::vector<std::string>{"パス"});
}

} // namespace
