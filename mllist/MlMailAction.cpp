/*
 * Lets the user pick attachments of a mail in a dialog, then hands the chosen rows to
 * saveOrOpenChosen. That function does the work and calls back through the AttachUi interface,
 * whose implementation here turns its questions, failures and progress into speaking message boxes
 * and speech. A second entry point routes engine messages into the same kind of box.
 */
#include "mllist/MlMailAction.h"

#include "engine/core/EngineMessage.h"
#include "engine/core/MailData.h"
#include "mllist/MlListUi.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/TextTemplate.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxFrame.h"
#include "shared/AddressRec.h"
#include "shared/PmxEdit.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"

#include <cstring>

using tv::cp::sj;
using namespace tv::ui;

namespace tv {

namespace {

// The questions and messages of saving and opening, through the list's speaking message box.
class SpokenAttachUi : public AttachUi {
public:
    // Keeps only a reference, so the settings object must outlive this one; runAttachments meets
    // that by creating it on its own stack.
    explicit SpokenAttachUi(CPmxSettings& settings) : m_settings(settings) {}
    // Any answer other than IDYES, including a closed box, counts as no.
    bool askOverwrite(const std::string& name) override
    {
        return ask(name + sj(" \nこのファイルは すでに存在します\n上書き保存しますか"), sj("上書きの確認"), 36) ==
               IDYES;
    }
    void saveFailed(const std::string& name) override
    {
        ask(tv::cp::fillTemplate(sj("何らかの原因で添付ファイル %s が 保存できませんでした"), {name}), sj("保存エラー"),
            16);
    }
    bool askUnpack(const std::string& name, const std::string& folder) override
    {
        const std::string text = tv::cp::fillTemplate(
            sj("%s \nこのファイルを 解凍しますか \n解凍は保存先の %sフォルダに行ないます"), {name, folder});
        return ask(text, sj("解凍の確認"), 36) == IDYES;
    }
    // Failure stops at a message box; success is only spoken, followed by a wait so that the word
    // is not cut off by what comes next.
    void unpackDone(bool ok) override
    {
        if (!ok) {
            ask(sj("圧縮ファイルの解凍に失敗しました"), sj("解凍エラー"), 16);
            return;
        }
        m_settings.Speak(sj("解凍").c_str());
        WaitWhileSpeaking(3);
    }
    bool openFile(const std::string& path) override
    {
        return mlListUi().openWithDesktop(QUrl::fromLocalFile(QString::fromStdString(os::toFsPath(path).string())));
    }
    void speak(const std::string& text, bool forced) override
    {
        // A forced text first waits for running speech, then passes 1 instead of 0 as the last
        // argument of Speak.
        if (forced)
            WaitWhileSpeaking(5);
        m_settings.Speak(text.c_str(), 1, forced ? 1 : 0);
    }

private:
    int ask(const std::string& text, const std::string& caption, unsigned style)
    {
        return mlListUi().messageBox(m_settings, text, caption, style);
    }
    CPmxSettings& m_settings;
};

} // namespace

int runAttachments(CPmxSettings& settings, CMailData& mail, PmxContOption& option)
{
    std::vector<MlAttachRow> rows = buildAttachRows(mail);
    if (rows.empty())
        return 0;
    std::string folder = option.DefaultPath;
    if (!mlListUi().runAttachDialog(rows, folder))
        return 0;
    // Stored before anything is saved, so the chosen folder is kept even if saving then fails; a
    // cancelled dialog has already returned and leaves the option untouched.
    std::strncpy(option.DefaultPath, folder.c_str(), sizeof option.DefaultPath - 1);
    SpokenAttachUi ui(settings);
    const int result = saveOrOpenChosen(rows, mail, folder, ui);
    WaitWhileSpeaking(5);
    return result;
}

void showEngineWarningsSpoken()
{
    // The handler captures nothing and builds its own settings for the message, so it depends on
    // no window's lifetime.
    SetEngineMessageHandler([](const std::string& text) {
        CPmxSettings settings;
        mlListUi().messageBox(settings, text, "Tavrel Data Center", MB_OK | MB_ICONWARNING);
    });
}

} // namespace tv
