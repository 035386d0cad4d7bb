#include "mllist/MlMailAction.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxTypes.h"
#include "shared/AddressRec.h"
#include "shared/PmxEdit.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"

using tv::cp::sj;

namespace tv {

bool checkAddressToAdd(CPmxSettings& settings, void* bookModule, const std::string& text, const AskYesNo& ask)
{
    std::string name, address;
    CAddrEdit::SplitAddress(text.c_str(), name, address);
    if (address.empty()) {
        settings.Beep(1);
        return false;
    }
    auto find =
        bookModule ? reinterpret_cast<GetAddressDataFn>(tv::os::moduleSymbol(bookModule, "GetAddressData")) : nullptr;
    if (!find || find(address.c_str(), int(AddressKeyField::Address), nullptr, 0) < 1)
        return true;
    return ask(sj("すでに このメールアドレスはアドレス帳に登録されています \nこのまま 登録を続けますか"),
               sj("重複登録の確認"));
}

bool addToAddressBook(CPmxFrame& host, CPmxSettings& settings, void* bookModule, const std::string& text)
{
    settings.Speak(sj("アドレス帳 追加入力").c_str());
    WaitWhileSpeaking(5);
    PmxContInfo info = host.GetContInfo();
    info.flags[1] = 1;
    info.flags[2] |= PMXC2_SKIPLISTFOCUS;
    CPmxFrame* book = bookModule ? host.OpenDllCtrl(bookModule, 1, &info) : nullptr;
    if (!book || !book->HasWindow())
        return false;
    PmxAddrPickInfo pick{};
    pick.Mode = 2;
    tv::ui::SendMessage(book, tv::ui::WM_PMX_ADDRPICKMODE, reinterpret_cast<tv::ui::WPARAM>(&pick), 0);
    std::string name, address;
    CAddrEdit::SplitAddress(text.c_str(), name, address);
    tv::ui::SendMessage(book, tv::ui::WM_PMX_ADDRNEWENTRY, reinterpret_cast<tv::ui::WPARAM>(name.c_str()),
                        reinterpret_cast<tv::ui::LPARAM>(address.c_str()));
    return true;
}

} // namespace tv
