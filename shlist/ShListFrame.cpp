/*
 * Runs the shortcut book's window, which fills a number by opening the address book inside itself
 * as a picker. OnRegister loads the address book's module, opens its frame and switches it to
 * picking; the answer comes back later through OnPmxNotify, which has the picked person stored in
 * the current slot and the nested book deleted. While the frame is open a speech event hook
 * answers whether the list has the focus, and the hook found before is put back at the end. The
 * nested frame must be deleted before its module is unloaded.
 */
#include "shlist/ShListFrame.h"

#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "platform/os/Module.h"
#include "pmx/PmxModule.h"
#include "shared/AddressRec.h"
#include "shared/SpeechApi.h"
#include "shlist/ShListView.h"

#include <QApplication>

using namespace tv::ui;
using tv::cp::sj;

namespace {

constexpr unsigned kShListResource = 5001;

void registerShListResources()
{
    tv::pmx::PmxResource r;
    r.menu = {MenuItem(0, sj("操作(&F)"),
                       {MenuItem(ID_SHL_REGISTER, sj("アドレスの登録(&A)\tEnter")),
                        MenuItem(ID_SHL_CLEAR, sj("アドレスの消去(&D)\tDelete")), MenuItem(),
                        MenuItem(ID_PMX_LEAVE, sj("短縮帳の終了(&X)\tEscape"))})};
    // VK_F1 + 6 is F7 and VK_F1 + 5 is F6.
    r.accel = {
        {FVIRTKEY, tv::keys::VK_RETURN, ID_SHL_REGISTER},    {FVIRTKEY, tv::keys::VK_DELETE, ID_SHL_CLEAR},
        {FVIRTKEY, tv::keys::VK_LEFT, ID_SHL_SPEECHDOWN},    {FVIRTKEY, tv::keys::VK_RIGHT, ID_SHL_SPEECHUP},
        {FVIRTKEY, tv::keys::VK_F1 + 6, ID_SHL_SPEEDTOGGLE}, {FVIRTKEY, tv::keys::VK_F1 + 5, ID_PMX_ZOOMIN},
        {FVIRTKEY | FALT, tv::keys::VK_NEXT, ID_PMX_ZOOMIN}, {FVIRTKEY | FALT, tv::keys::VK_PRIOR, ID_PMX_ZOOMOUT}};
    r.toolbar = {ID_SHL_REGISTER, ID_SHL_CLEAR, 0, ID_PMX_BACK};
    r.title = sj("短縮帳");
    tv::pmx::registerResource(kShListResource, r);
}

// The shortcut list of this module while a frame of it is open (the speech product's questions).
QPointer<CShListView>& openList()
{
    // A guarded pointer: once the list is deleted it reads as null and the hook answers 0.
    static QPointer<CShListView> list;
    return list;
}

// Query kinds 3 and 8: 1 while the keyboard focus is on the shortcut list.
int shListEventProc(int type, int)
{
    CShListView* list = openList();
    return (type == 3 || type == 8) && list && QApplication::focusWidget() == list ? 1 : 0;
}

} // namespace

CShListFrame::CShListFrame()
{
    // The static makes the registration run once, however many frames are made.
    static const bool registered = (registerShListResources(), true);
    (void)registered;
    m_resourceId = kShListResource;
    m_ctrlName = "TvShList";
    m_settings.Load(static_cast<PmxSettingsMask>(PMXS_PMXFRAME | PMXS_SHLISTFRAME));
    m_settings.GetTitleColors(m_captionBkgd, m_captionText);
    m_commands.on(ID_SHL_REGISTER, [this] { OnRegister(); });
    m_commands.onUpdate(ID_SHL_REGISTER, [this](CmdUI& ui) { ui.Enable(m_list && m_list->Book().IsRead()); });
    m_commands.on(ID_SHL_SPEEDTOGGLE, [] { SpeechCommand("SetSpeedToggle", 0, 0); });
}

CShListFrame::~CShListFrame()
{
    // The deleting function lives in the module, so this has to come before the unloading.
    deleteBook();
    if (m_adModule)
        tv::os::unloadModule(m_adModule);
}

BOOL CShListFrame::CreateAsFrame(QWidget* parent, DWORD32 style)
{
    // The previous hook is kept for DestroyAsFrame. Until OnCreateClient has set the list, the new
    // hook answers 0.
    m_prevEventProc = SpeechSetStatus(kSpeechEventProc, reinterpret_cast<intptr_t>(&shListEventProc), 0);
    m_eventProcSet = true;
    return CPmxFrame::CreateAsFrame(parent, style);
}

int CShListFrame::DestroyAsFrame()
{
    // The flag tells whether a hook is ours to restore; the saved value cannot, since it may
    // itself be 0.
    if (m_eventProcSet) {
        SpeechSetStatus(kSpeechEventProc, m_prevEventProc, 0);
        m_eventProcSet = false;
    }
    return CPmxFrame::DestroyAsFrame();
}

BOOL CShListFrame::OnCreateClient()
{
    m_path = m_settings.GetAddressOption()->AddrFileName;
    if (m_path.empty())
        m_path = "MlAddres.MDB";
    m_list = new CShListView(this, m_path);
    openList() = m_list;
    SetDlgCtrlID(m_list, AFX_IDW_PANE_FIRST);
    AddClientView(m_list);
    return 1;
}

void CShListFrame::OnRegister()
{
    if (!m_list || !m_list->Book().IsRead())
        return;
    m_settings.Speak(sj("登録アドレスの選択").c_str());
    // Lets the prompt be heard before the address book opens; a key press ends the wait early.
    WaitWhileSpeaking(5);
    // Loaded at the first use and kept until the destructor, so later picks reuse it.
    if (!m_adModule)
        m_adModule = tv::os::loadModule("TvAdList");
    if (!m_adModule) {
        m_settings.Beep(2);
        return;
    }
    if (!m_book) {
        m_book = OpenNestedFrame(m_adModule);
        if (!m_book)
            return;
    }
    const int index = m_list->CurrentIndex();
    // Starts the picker at the person already in the slot. The messages are sent, not posted,
    // because they carry pointers to the slot's text and to a local structure.
    if (index >= 0 && !m_list->Book().Slot(index).name.empty())
        SendMessage(m_book, WM_PMX_ADDRFIND, reinterpret_cast<WPARAM>(m_list->Book().Slot(index).name.c_str()), 0);
    PmxAddrPickInfo pick{};
    pick.pickMode = 1;
    SendMessage(m_book, WM_PMX_ADDRPICKMODE, reinterpret_cast<WPARAM>(&pick), 0);
}

void CShListFrame::OnPmxNotify(unsigned code, LPARAM value)
{
    CPmxFrame::OnPmxNotify(code, value);
    // Forgetting the closed book makes the next Enter open a new one.
    if (code == PMXN_CLOSED)
        m_book = nullptr;
    else if (code == PMXN_ADDRPICKED && m_book)
        takePickedAddress();
}

void CShListFrame::takePickedAddress()
{
    int count = 1;
    ADDRESSREC rec{};
    // There is room for one record, so any answer but 1 stores nothing.
    if (SendMessage(m_book, WM_PMX_ADDRGETSEL, reinterpret_cast<WPARAM>(&count), reinterpret_cast<LPARAM>(&rec)) == 1 &&
        m_list) {
        ShortcutSlot values;
        values.name = rec.Name;
        values.address = rec.Address;
        values.yomi = rec.Yomi;
        values.recNo = rec.RecNo;
        // The values carry no number, as the slot keeps its own. A failure has already beeped in
        // StoreCurrent.
        if (m_list->StoreCurrent(values)) {
            m_settings.SpeakResult(sj("登録しました").c_str());
            WaitWhileSpeaking(3);
        }
    }
    // One pick ends the picker, whether or not it was stored.
    deleteBook();
}

void CShListFrame::deleteBook()
{
    CPmxFrame* book = m_book;
    // Cleared before the deletion, so a pick notified meanwhile finds no book and is ignored.
    m_book = nullptr;
    if (!book || !m_adModule)
        return;
    using DelFn = int (*)(CPmxFrame*);
    if (auto del = reinterpret_cast<DelFn>(tv::os::moduleSymbol(m_adModule, "delPmxCtrl")))
        del(book);
}
