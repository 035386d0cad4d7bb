/*
 * Takes a text from a window into the address book in steps: the book's module is loaded, the text
 * is split and checked, and the book is opened and given the name and address. addAddress joins
 * the check and the opening and reports a failed opening to the user. The module handle belongs to
 * the caller, who passes it to the later steps.
 */
#include "pmx/AddressBookActions.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxFrame.h"
#include "shared/AddressRec.h"
#include "shared/PmxEdit.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"

using tv::cp::sj;
using namespace tv::ui;

namespace tv {

namespace {

int messageBox(CPmxSettings& settings, const std::string& text, const std::string& caption, unsigned style)
{
    return settings.MessageBox(text.c_str(), caption.c_str(), style);
}

} // namespace

void* loadAddressBook(void*& handle, CPmxSettings& settings)
{
    // After a failed load handle stays null, so the next call tries again.
    if (!handle)
        handle = os::loadModule("TvAdList");
    if (!handle)
        settings.Beep(2);
    return handle;
}

bool checkAddressToAdd(CPmxSettings& settings, void* book, const std::string& text, bool tell)
{
    std::string name, address;
    CAddrEdit::SplitAddress(text.c_str(), name, address);
    if (address.empty()) {
        if (tell)
            messageBox(settings, sj("選択範囲を メールアドレスと認識できません \n選択をやり直してください"),
                       sj("アドレスの検査"), 64);
        else
            settings.Beep(1);
        return false;
    }
    auto find = reinterpret_cast<GetAddressDataFn>(os::moduleSymbol(book, "GetAddressData"));
    // The lookup gets no buffer, as only its result counts. A book without this function, or a
    // result below 1, lets the address through without a question.
    if (!find || find(address.c_str(), int(AddressKeyField::Address), nullptr, 0) < 1)
        return true;
    return messageBox(settings,
                      sj("すでに このメールアドレスはアドレス帳に登録されています \nこのまま "
                         "登録を続けますか"),
                      sj("重複登録の確認"), 36) == IDYES;
}

bool addToAddressBook(CPmxSettings& settings, CPmxFrame& host, void* book, const std::string& text)
{
    settings.Speak(sj("アドレス帳 追加入力").c_str());
    WaitWhileSpeaking(5);
    PmxContInfo info = host.GetContInfo();
    info.flags[1] = 1;
    info.flags[2] |= PMXC2_SKIPLISTFOCUS;
    CPmxFrame* control = host.OpenDllCtrl(book, 1, &info);
    // A control that exists but has no window counts as a failure too.
    if (!control || !control->HasWindow())
        return false;
    PmxAddrPickInfo pick{}; // the book's own database, mode 2 (a new entry)
    pick.pickMode = 2;
    // The mode goes before the entry. Both messages carry pointers to locals, so they must be sent
    // and not posted: a posted one would be handled after the locals are gone.
    SendMessage(control, WM_PMX_ADDRPICKMODE, reinterpret_cast<WPARAM>(&pick), 0);
    std::string name, address;
    CAddrEdit::SplitAddress(text.c_str(), name, address);
    SendMessage(control, WM_PMX_ADDRNEWENTRY, reinterpret_cast<WPARAM>(name.c_str()),
                reinterpret_cast<LPARAM>(address.c_str()));
    return true;
}

int addAddress(CPmxSettings& settings, CPmxFrame& host, void* book, const std::string& text, bool tell)
{
    if (!checkAddressToAdd(settings, book, text, tell))
        return 0;
    if (addToAddressBook(settings, host, book, text))
        return 1;
    messageBox(settings, sj("アドレス帳に登録できませんでした"), sj("登録エラー"), 16);
    return -1;
}

} // namespace tv
