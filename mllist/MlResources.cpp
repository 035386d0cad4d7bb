/*
 * Builds menus, key tables, toolbars, hint strings and titles in code and registers them as four
 * resources: the mail list, its context menu, the preview and the mail viewer. One function does
 * it all, once per process, and builds the list first because the preview takes its title from it.
 * The windows share some command ids, so a command such as replying has the same id in the list
 * and in the viewer. The Japanese texts pass through sj before they are stored.
 */
#include "mllist/MlCommands.h"

#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "pmx/PmxModule.h"

using namespace tv::ui;
using tv::cp::sj;
namespace keys = tv::keys;

void RegisterMlListResources()
{
    // The static's initialiser runs on the first call only, so calling this function again
    // registers nothing twice. The language makes a second thread wait until the first has
    // finished the block.
    static const bool done = [] {
        // Turns the number of a function key into its virtual key code: F(1) is VK_F1 + 1 - 1,
        // VK_F1 itself, and F(10) is VK_F1 + 9. This relies on the function keys having
        // consecutive codes.
        const auto F = [](int n) { return uint16_t(keys::VK_F1 + n - 1); };
        tv::pmx::PmxResource r;
        // The part of a text after the tab only displays the shortcut. The key itself is bound in
        // r.accel, so a changed shortcut must be changed in both places, and in the context menu
        // below if the command is there too. The & marks the letter that picks the item from the
        // keyboard. Items that only open a submenu have the id 0.
        r.menu = {
            MenuItem(0, sj("メール(&M)"),
                     {MenuItem(ID_ML_OPEN, sj("参照する(&A)\tEnter")),
                      MenuItem(ID_ML_REPLY, sj("返事を書く(&R)\tCtrl+R")),
                      MenuItem(ID_ML_FORWARD, sj("転送(&F)\tCtrl+Shift+F")), MenuItem(),
                      MenuItem(ID_ML_DELETE, sj("削除する(&D)\tDelete")),
                      MenuItem(ID_ML_DELETE_ALL, sj("すべてのメールを削除(&D)\tCtrl+Shift+A")),
                      MenuItem(ID_ML_MOVE, sj("他のボックスへ移動(&M)...\tCtrl+Shift+M")), MenuItem(),
                      MenuItem(ID_ML_MARKREAD, sj("開封済みにする(&O)\tCtrl+Q")),
                      MenuItem(ID_ML_MARKUNREAD, sj("未開封に戻す(&C)\tCtrl+I")),
                      MenuItem(ID_ML_ATTACHMENTS, sj("添付ファイル(&T)...\tCtrl+T")),
                      MenuItem(ID_ML_ADD_SENDER, sj("差出人をアドレス帳に追加(&U)\tCtrl+F2")),
                      MenuItem(ID_ML_MAKE_RULE, sj("振り分け条件を作る(&J)\tCtrl+J"))}),
            MenuItem(0, sj("検索(&S)"),
                     {MenuItem(ID_ML_SEARCH, sj("メールの検索(&F)...\tCtrl+F")),
                      MenuItem(ID_ML_SEARCH_DOWN, sj("次を検索(&I)\tF3")),
                      MenuItem(ID_ML_SEARCH_UP, sj("前を検索(&B)\tShift+F3")),
                      MenuItem(0, sj("並び替え(&S)\tShift+F1"),
                               {MenuItem(ID_ML_ORDER_DATE, sj("日付順(&Ｄ)")),
                                MenuItem(ID_ML_ORDER_STATE, sj("開封と未開封に(&O)")),
                                MenuItem(ID_ML_ORDER_NAME, sj("名前順(&N)"))})}),
            MenuItem(0, sj("読上げ(&R)"),
                     {MenuItem(ID_ML_READ_BODY, sj("本文読上げ(&B)\tSpace")),
                      MenuItem(ID_ML_READ_ATTACH, sj("添付ファイル読上げ(&T)\tAlt+F7")),
                      MenuItem(ID_ML_READ_STATE, sj("一覧情報読上げ(&I)\tAlt+F1")),
                      MenuItem(ID_ML_CONTINUOUS, sj("連続メール読み(&O)\tAlt+F10")),
                      MenuItem(ID_ML_SIMPLIFIED, sj("簡略して読上げる(&S)\tF8"))}),
        };
        // FVIRTKEY says that the second field is a virtual key code, which for letters is the
        // capital letter. The modifier flags tell entries with the same key apart: F3 alone is
        // ID_ML_SEARCH_DOWN, and with FSHIFT it is ID_ML_SEARCH_UP. Some commands have a second
        // key, such as Alt+Down for searching down. VK_PRIOR and VK_NEXT are Page Up and Page
        // Down. Several entries, such as Left and Right for the modes, have no menu item, so this
        // table is the only place here that names their keys.
        r.accel = {
            {FVIRTKEY, keys::VK_RETURN, ID_ML_OPEN},
            {FVIRTKEY, keys::VK_RETURN, ID_ML_REEDIT},
            {FVIRTKEY, keys::VK_DELETE, ID_ML_DELETE},
            {FVIRTKEY | FCONTROL | FSHIFT, 'A', ID_ML_DELETE_ALL},
            {FVIRTKEY | FCONTROL | FSHIFT, 'M', ID_ML_MOVE},
            {FVIRTKEY | FCONTROL, 'Q', ID_ML_MARKREAD},
            {FVIRTKEY | FCONTROL, 'I', ID_ML_MARKUNREAD},
            {FVIRTKEY | FCONTROL, 'R', ID_ML_REPLY},
            {FVIRTKEY | FCONTROL | FSHIFT, 'F', ID_ML_FORWARD},
            {FVIRTKEY | FCONTROL, 'T', ID_ML_ATTACHMENTS},
            {FVIRTKEY | FCONTROL, F(2), ID_ML_ADD_SENDER},
            {FVIRTKEY | FCONTROL, 'F', ID_ML_SEARCH},
            {FVIRTKEY, F(3), ID_ML_SEARCH_DOWN},
            {FVIRTKEY | FALT, keys::VK_DOWN, ID_ML_SEARCH_DOWN},
            {FVIRTKEY | FSHIFT, F(3), ID_ML_SEARCH_UP},
            {FVIRTKEY | FALT, keys::VK_UP, ID_ML_SEARCH_UP},
            {FVIRTKEY | FSHIFT, F(1), ID_ML_ORDER_NEXT},
            {FVIRTKEY | FCONTROL, 'J', ID_ML_MAKE_RULE},
            {FVIRTKEY | FALT, F(7), ID_ML_READ_ATTACH},
            {FVIRTKEY | FALT, F(1), ID_ML_READ_STATE},
            {FVIRTKEY | FALT, F(10), ID_ML_CONTINUOUS},
            {FVIRTKEY, F(8), ID_ML_SIMPLIFIED},
            {FVIRTKEY, keys::VK_LEFT, ID_ML_MODE_PREV},
            {FVIRTKEY, keys::VK_RIGHT, ID_ML_MODE_NEXT},
            {FVIRTKEY | FCONTROL, 'A', ID_ML_SELECT_ALL},
            {FVIRTKEY, keys::VK_TAB, ID_ML_TAB_BACK},
            {FVIRTKEY | FCONTROL, keys::VK_TAB, ID_ML_TOGGLEPANE},
            {FVIRTKEY | FALT, F(4), 57665},
            {FVIRTKEY, F(6), 39902},
            {FVIRTKEY | FALT, keys::VK_NEXT, 39902},
            {FVIRTKEY | FALT, keys::VK_PRIOR, 39903},
            {FVIRTKEY, F(7), ID_ML_SPEED},
            {FVIRTKEY | FCONTROL, keys::VK_RETURN, ID_ML_TEXT_APPEND},
            {FVIRTKEY | FSHIFT, keys::VK_RETURN, ID_ML_TEXT_REPLACE},
        };
        // A 0 is not a command; it divides the row into groups, here of five, two and two
        // commands. The first button has an id of its own, ID_ML_OPEN_OR_EDIT, and not the menu's
        // ID_ML_OPEN.
        r.toolbar = {ID_ML_OPEN_OR_EDIT, ID_ML_MARKREAD,   ID_ML_MARKUNREAD,
                     ID_ML_MOVE,         ID_ML_SEARCH,     0,
                     ID_ML_REPLY,        ID_ML_FORWARD,    0,
                     ID_ML_ADD_SENDER,   ID_ML_ATTACHMENTS};
        // Each string is a full sentence, a newline and a short name for the same command, so the
        // newline must stay when a text is changed.
        r.strings = {{ID_ML_OPEN_OR_EDIT, sj("メールを参照します\n参照")},
                     {ID_ML_REPLY, sj("返事を書きます\n返信")},
                     {ID_ML_FORWARD, sj("転送します\n転送")}};
        r.title = sj("メール一覧");
        tv::pmx::registerResource(IDR_MLLIST, r);
        // This resource carries a menu alone. The shortcuts shown in it are those bound in the
        // list's key table above.
        tv::pmx::PmxResource context;
        // The single outer item is a holder for the popup's entries, and its plain ASCII name
        // needs no conversion. The entries repeat the list's mail menu without deleting all mails
        // and without making a sorting rule.
        context.menu = {MenuItem(0, "LISTCONTEXT",
                                 {MenuItem(ID_ML_OPEN, sj("参照する(&A)\tEnter")),
                                  MenuItem(ID_ML_REPLY, sj("返事を書く(&R)\tCtrl+R")),
                                  MenuItem(ID_ML_FORWARD, sj("転送(&F)\tCtrl+Shift+F")), MenuItem(),
                                  MenuItem(ID_ML_DELETE, sj("削除(&D)\tDelete")),
                                  MenuItem(ID_ML_MOVE, sj("他のボックスへ移動(&M)...\tCtrl+Shift+M")), MenuItem(),
                                  MenuItem(ID_ML_MARKREAD, sj("開封済みにする(&O)\tCtrl+Q")),
                                  MenuItem(ID_ML_MARKUNREAD, sj("未開封に戻す(&C)\tCtrl+I")), MenuItem(),
                                  MenuItem(ID_ML_ATTACHMENTS, sj("添付ファイル(&T)...\tCtrl+T")),
                                  MenuItem(ID_ML_ADD_SENDER, sj("差出人をアドレス帳に追加(&U)\tCtrl+F2"))})};
        tv::pmx::registerResource(IDR_MLLISTCONTEXT, context);

        tv::pmx::PmxResource preview;
        preview.menu = {MenuItem(0, sj("操作(&F)"),
                                 {MenuItem(ID_MV_ADD_SELECTION, sj("選択範囲をアドレス帳に追加(&I)\tCtrl+F3")),
                                  MenuItem(ID_ML_TOGGLEPANE2, sj("メール一覧に戻る(&R)\tEscape"))}),
                        MenuItem(0, sj("編集(&E)"), {MenuItem(ID_MV_COPY, sj("コピー(&C)\tCtrl+C"))})};
        // Tab sends ID_ML_TOGGLEPANE2 here, the same command as the menu's return to the list,
        // while in the list's table it sends ID_ML_TAB_BACK. Ctrl+Tab sends ID_ML_TOGGLEPANE from
        // both tables.
        preview.accel = {{FVIRTKEY | FCONTROL, F(3), ID_MV_ADD_SELECTION},
                         {FVIRTKEY | FALT, F(4), 57665},
                         {FVIRTKEY, F(5), ID_MV_OPEN_LINK},
                         {FVIRTKEY, F(6), 39902},
                         {FVIRTKEY | FALT, keys::VK_NEXT, 39902},
                         {FVIRTKEY | FALT, keys::VK_PRIOR, 39903},
                         {FVIRTKEY, keys::VK_TAB, ID_ML_TOGGLEPANE2},
                         {FVIRTKEY | FCONTROL, keys::VK_TAB, ID_ML_TOGGLEPANE}};
        preview.toolbar = {ID_MV_COPY, 0, ID_MV_ADD_SELECTION};
        // The title is read from r, so the list's title has to be set before this point.
        preview.title = r.title;
        tv::pmx::registerResource(IDR_MLPREVIEW, preview);

        tv::pmx::PmxResource viewer;
        // Replying, forwarding, the attachments and adding the sender keep the list's ID_ML ids.
        // Commands that work on the displayed text, such as copying, finding and printing, have
        // ID_MV ids.
        viewer.menu = {
            MenuItem(0, sj("操作(&F)"),
                     {MenuItem(ID_ML_REPLY, sj("返事を書く(&R)\tCtrl+R")),
                      MenuItem(ID_ML_FORWARD, sj("転送(&F)\tCtrl+Shift+F")),
                      MenuItem(ID_ML_ATTACHMENTS, sj("添付ファイル(&T)...\tCtrl+T")), MenuItem(),
                      MenuItem(ID_MV_ADD_SELECTION, sj("選択範囲をアドレス帳に追加(&I)\tCtrl+F3")),
                      MenuItem(ID_ML_ADD_SENDER, sj("差出人をアドレス帳に追加(&U)\tCtrl+F2")), MenuItem(),
                      MenuItem(ID_MV_SAVE_TEXT, sj("テキストファイルに保存(&S)...\tCtrl+Shift+F2")),
                      MenuItem(ID_MV_PRINT, sj("印刷(&P)...\tCtrl+P")), MenuItem(),
                      MenuItem(ID_MV_BACK, sj("メール一覧に戻る(&R)\tEscape"))}),
            MenuItem(0, sj("読み(&R)"),
                     {MenuItem(ID_MV_READ_FROM_CURSOR, sj("カーソル位置から全文読み(&O)\tAlt+F10")),
                      MenuItem(ID_MV_READ_PARAGRAPH, sj("段落読み(&S)\tAlt+F9")),
                      MenuItem(ID_MV_READ_LINE, sj("１行読み(&L)\tAlt+F8"))}),
            MenuItem(0, sj("編集(&E)"),
                     {MenuItem(ID_MV_COPY, sj("コピー(&C)\tCtrl+C")),
                      MenuItem(ID_MV_SELECT_ALL, sj("すべて選択(&A)\tCtrl+A")), MenuItem(),
                      MenuItem(ID_MV_FIND, sj("検索(&F)...\tCtrl+F")),
                      MenuItem(ID_MV_FIND_NEXT, sj("次を検索(&I)\tF3")),
                      MenuItem(ID_MV_FIND_PREV, sj("前を検索(&B)\tShift+F3"))}),
        };
        // Several keys mean something else here than in the list: Ctrl+A sends ID_MV_SELECT_ALL
        // instead of ID_ML_SELECT_ALL, and Alt+F10 reads on from the cursor instead of starting
        // the continuous reading of mails. Ctrl+0 needs two entries because the digit row and the
        // numeric keypad have different virtual key codes.
        viewer.accel = {
            {FVIRTKEY | FCONTROL, 'R', ID_ML_REPLY},
            {FVIRTKEY | FCONTROL | FSHIFT, 'F', ID_ML_FORWARD},
            {FVIRTKEY | FCONTROL, 'T', ID_ML_ATTACHMENTS},
            {FVIRTKEY | FCONTROL, F(3), ID_MV_ADD_SELECTION},
            {FVIRTKEY | FCONTROL, F(2), ID_ML_ADD_SENDER},
            {FVIRTKEY | FCONTROL | FSHIFT, F(2), ID_MV_SAVE_TEXT},
            {FVIRTKEY | FCONTROL, 'P', ID_MV_PRINT},
            {FVIRTKEY | FALT, F(10), ID_MV_READ_FROM_CURSOR},
            {FVIRTKEY | FALT, F(9), ID_MV_READ_PARAGRAPH},
            {FVIRTKEY | FALT, F(8), ID_MV_READ_LINE},
            {FVIRTKEY | FCONTROL, 'C', ID_MV_COPY},
            {FVIRTKEY | FCONTROL, 'A', ID_MV_SELECT_ALL},
            {FVIRTKEY | FCONTROL, 'F', ID_MV_FIND},
            {FVIRTKEY, F(3), ID_MV_FIND_NEXT},
            {FVIRTKEY | FALT, keys::VK_DOWN, ID_MV_FIND_NEXT},
            {FVIRTKEY | FSHIFT, F(3), ID_MV_FIND_PREV},
            {FVIRTKEY | FALT, keys::VK_UP, ID_MV_FIND_PREV},
            {FVIRTKEY, F(5), ID_MV_OPEN_LINK},
            {FVIRTKEY | FCONTROL | FSHIFT, 'I', ID_MV_MAIL_READING},
            {FVIRTKEY | FCONTROL, '0', ID_MV_FAVORITE},
            {FVIRTKEY | FCONTROL, keys::VK_NUMPAD0, ID_MV_FAVORITE},
            {FVIRTKEY | FCONTROL, 'L', ID_MV_SKIP},
            {FVIRTKEY | FALT, F(4), 57665},
            {FVIRTKEY, F(6), 39902},
            {FVIRTKEY | FALT, keys::VK_NEXT, 39902},
            {FVIRTKEY | FALT, keys::VK_PRIOR, 39903},
        };
        // The 0 separates the five commands for the mail and its addresses from the three for its
        // text.
        viewer.toolbar = {ID_ML_REPLY, ID_ML_FORWARD,   ID_ML_ADD_SENDER, ID_MV_ADD_SELECTION, ID_ML_ATTACHMENTS,
                          0,           ID_MV_SAVE_TEXT, ID_MV_PRINT,      ID_MV_FIND};
        // The same two texts stand in the list's strings, so a new wording has to be entered in
        // both.
        viewer.strings = {{ID_ML_REPLY, sj("返事を書きます\n返信")}, {ID_ML_FORWARD, sj("転送します\n転送")}};
        viewer.title = sj("本文参照");
        tv::pmx::registerResource(IDR_MLCONS, viewer);
        // The value only gives the static something to hold. If a registration threw, the static
        // would stay uninitialised and the next call would run the whole block again.
        return true;
    }();
    (void)done;
}
