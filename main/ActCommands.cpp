/*
 * Carries out the account and box commands against the mail engine without knowing the pane's
 * widgets. Each deleting or optimising command asks its question first, then has the mail list let
 * go of its box through closeBox, and only then calls the engine. The returned flag tells the pane
 * whether to update its list.
 */
#include "main/ActCommands.h"

#include "main/ActItems.h"
#include "main/Engine.h"
#include "platform/codepage/CodePage.h"

using tv::cp::sj;

namespace tv::main {

namespace {

// "%1を削除しようとしています … %1を削除しますか" with the name and the warning between.
std::string deleteQuestion(const std::string& name, const char* warning)
{
    return name + sj("を削除しようとしています \n\n") + sj(warning) + sj(" \n\n") + name + sj("を削除しますか");
}

std::string boxName(intptr_t account, int box)
{
    // The engine gets a limit of 61 for a zero-filled array of 62, so the last byte stays zero and
    // the name is terminated.
    char name[62] = {};
    Pvqs(Pvqs(account, PVQS_EV_GETBOX, box), PVQS_EV_GETSTRING, PVQS_STR_BOXNAME, reinterpret_cast<intptr_t>(name), 61);
    return name;
}

} // namespace

std::string deleteAccountQuestion(const std::string& title)
{
    const std::string name = title.empty() ? sj("メールアドレス ") : sj("メールアドレス ") + title + " ";
    return deleteQuestion(
        name, "メールアドレスを削除すると このメールアドレスを使用して \n今までに送受信した全てのメールも削除されます");
}

std::string deleteBoxQuestion(const std::string& boxName)
{
    const std::string name = boxName.empty() ? sj("メールボックス") : sj("メールボックス ") + boxName + " ";
    return deleteQuestion(name, "メールボックスを削除すると このボックス内にある \n全てのメールも削除されます");
}

std::string optimiseQuestion(const std::string& title)
{
    return title +
           sj(" の 保存メールデータを最適化します \n\n注意 \n他のアプリケーションが このメールデータを参照している場合 "
              "最適化は行えません \n実行前に タヴレル以外のアプリケーションは終了させておく事を推奨します \nまた "
              "最適化に失敗した場合 保存データが破損する事があります "
              "\n実行前にはバックアップを取っておく事を推奨します "
              "\n\n最適化を行いますか");
}

bool newBoxCommand(intptr_t account, ActCommandUi& ui)
{
    // A full account is refused before the engine opens its dialog, so the user does not type a
    // name in vain.
    if (Pvqs(account, PVQS_EV_BOXCOUNT) >= kMaxBoxes) {
        ui.notify(sj("振り分けボックスは これ以上作成できません"), sj("振り分けボックス作成"));
        return false;
    }
    if (Pvqs(account, PVQS_EV_NEWBOX) != 1)
        return false;
    ui.sayResult(sj("振り分けボックスを作成しました"));
    return true;
}

bool renameBoxCommand(intptr_t account, int box) { return box > 0 && Pvqs(account, PVQS_EV_RENAMEBOX, box) != 0; }

bool deleteBoxCommand(intptr_t account, int box, ActCommandUi& ui)
{
    // The box number is tested first, so no question is asked about a fixed box or about 0, which
    // stands for no selected box.
    if (box <= 3 || !ui.ask(deleteBoxQuestion(boxName(account, box)), sj("メールボックス削除")))
        return false;
    ui.say(sj("削除"));
    ui.closeBox();
    return Pvqs(account, PVQS_EV_DELETEBOX, box, 0) != 0; // non-zero: deleted
}

bool deleteAccountCommand(intptr_t account, ActCommandUi& ui)
{
    if (!account || !ui.ask(deleteAccountQuestion(AccountTitle(account)), sj("メールアドレス削除")))
        return false;
    ui.say(sj("削除"));
    ui.closeBox();
    return Pvqs(account, PVQS_EV_DELETEACCOUNT) == 0; // 0: deleted
}

bool optimiseCommand(intptr_t account, ActCommandUi& ui)
{
    if (!account || !ui.ask(optimiseQuestion(AccountTitle(account)), sj("最適化")))
        return false;
    ui.closeBox();
    // The engine's answer is not read: true means that the run was made and that the caller must
    // show the closed box again.
    Pvqs(account, PVQS_EV_COMPACTACCOUNT);
    return true;
}

} // namespace tv::main
