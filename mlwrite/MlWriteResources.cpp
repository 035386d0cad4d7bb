// Menus, tool bars, accelerators and command texts of the compose window: set 5002 while the header
// is active, 5003 while the body is.

#include "mlwrite/MlWriteIds.h"

#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "pmx/PmxModule.h"
#include "pmx/PmxTypes.h"

#include <string>

using namespace tv::ui;
using namespace mlw;
using tv::cp::sj;
namespace keys = tv::keys;

namespace {

// Full-width digits, each a multi-byte string and so kept as strings rather than as chars. The
// index is the number minus one, so only 1 to 9 have an entry.
const char* const kDigits[] = {"１", "２", "３", "４", "５", "６", "７", "８", "９"};

// Fills a pattern for one member of a numbered series: %z becomes the full-width digit and %d the
// plain one. With n = 3, "短縮%zを入力(&%d)\tCtrl+%d" gives "短縮３を入力(&3)\tCtrl+3". A pattern with %z
// needs n between 1 and 9, since n - 1 indexes kDigits unchecked.
std::string numbered(const char* pattern, int n)
{
    std::string text = pattern;
    // Each search starts again at the front and replaces two characters, the length of both
    // tokens, until none is left, so a token may occur several times. The loop ends because no
    // inserted digit contains a token.
    for (std::string token : {"%z", "%d"})
        for (size_t at; (at = text.find(token)) != std::string::npos;)
            text.replace(at, 2, token == "%z" ? kDigits[n - 1] : std::to_string(n));
    // The conversion comes last, so that the inserted digits pass through it together with the
    // rest of the text. Callers must not wrap the result in sj again.
    return sj(text);
}

// Builds the items of a numbered submenu with consecutive command ids from first on.
// family(ID_SHORTCUT_FIRST, 9, …) covers 32806 to 32814, and ID_GROUP_FIRST follows at 32815, so a
// larger count would run into the next range. kDigits also limits count to 9 for patterns with %z.
std::vector<MenuItem> family(UINT first, int count, const char* pattern)
{
    std::vector<MenuItem> items;
    for (int n = 1; n <= count; ++n)
        items.emplace_back(first + UINT(n - 1), numbered(pattern, n));
    return items;
}

// The opening items of the 操作 menu in both menu bars. The closing empty item divides them from
// whatever the caller appends. The context menus spell out their own lists, so a changed label has
// to be changed there too.
std::vector<MenuItem> storeItems()
{
    // The part after the tab is only the key shown beside the item. The binding itself is an ACCEL
    // entry in commonKeys or in the pane's own list, so the two have to be changed together.
    return {MenuItem(ID_SEND_LATER, sj("後で送信する(&A)\tCtrl+M")),
            MenuItem(ID_SEND_NOW, sj("直ちに送信する(&N)\tCtrl+Shift+Enter")),
            MenuItem(ID_SAVE_DRAFT, sj("下書き保存(&S)\tCtrl+S")), MenuItem()};
}

// The attachment submenu of both menu bars. Its own id is 0 because it only opens a submenu; the
// commands are carried by its children. The header's context menu words these items differently,
// and the body's lists them without a submenu.
MenuItem attachMenu()
{
    return MenuItem(0, sj("添付ファイル(&T)"),
                    {MenuItem(ID_ATTACH_INSERT, sj("添付ファイルの挿入(&T)...\tCtrl+T")),
                     MenuItem(ID_ATTACH_REMOVE, sj("添付ファイルの削除(&E)\tCtrl+Shift+T"))});
}

// The descriptions of the commands, one table for both panes, so it also holds commands that only
// one of them offers. Where a text has a line break, the sentence before it is the long
// description and the words after it a short name.
PromptTable prompts()
{
    // Every command on either tool bar has a short name after the line break. A command newly put
    // on a tool bar should get one here as well.
    PromptTable t = {
        {ID_SHOW_CC, sj("CCを入力します")},
        {ID_SHOW_BCC, sj("BCCを入力します")},
        {ID_HEADER_BACK, sj("本文の作成に戻ります")},
        {ID_TO_HEADER_FIRST, sj("メールの宛先や題名を入力します")},
        {ID_SEND_LATER,
         sj("メールを 送信ボックスに保存し終了します  このメールは次回の送信コマンドで送信されます\n後で送信")},
        {ID_SAVE_DRAFT, sj("下書きメールとして 送信ボックスに保存します  "
                           "このメールは送信コマンドを実行しても送信されません\n下書き保存")},
        {ID_SEND_NOW,
         sj("作成したメールを 直ちに送信し 終了します 送信後このメールは 送信済みボックスに保存されます\n直ちに送信")},
        {ID_ATTACH_INSERT, sj("指定したファイルを添付ファイルとして一緒に送ります\n添付挿入")},
        {ID_INSERT_TEXTFILE, sj("指定したテキストファイルの内容を本文に読み込みます\n挿入読込")},
        {ID_SAVE_TEXTFILE, sj("本文に名前を付け テキストファイルに保存します\nテキスト保存")},
        {ID_READ_FROM_CURSOR, sj("カーソル位置以降を読上げます")},
        {ID_READ_PARAGRAPH, sj("カーソルのある段落を読上げます")},
        {ID_READ_LINE, sj("カーソルのある行を読上げます")},
        {ID_EDIT_CUT_CMD, sj("選択範囲を削除しクリップボードに格納します")},
        {ID_EDIT_COPY_CMD, sj("選択範囲をクリップボードに格納します")},
        {ID_EDIT_PASTE_CMD, sj("クリップボードの内容をカーソル位置に挿入します")},
        {ID_EDIT_SELECT_ALL, sj("本文を すべて選択状態にします")},
        {ID_EDIT_REPLACE, sj("指定した文字列を 他の文字列に置換します")},
        {ID_EDIT_FIND, sj("指定した文字列を探します\n検索")},
        {ID_FIND_NEXT, sj("直前の検索を文末方向にもう一度探します")},
        {ID_FIND_PREV, sj("直前の検索を文頭方向にもう一度探します")},
        {ID_PRINT, sj("本文を印刷します\n印刷")},
        {ID_EDIT_UNDO_CMD, sj("直前に行なった動作を元に戻します（アンドゥ）")},
        {ID_EDIT_REDO, sj("直前の元に戻すコマンドを取り消します（リドゥ）")},
        {ID_READ_HEADER, sj("入力中の宛先や題名を読上げます")},
        {ID_READ_INPUT_STATE, sj("キーの入力状態や日本語変換の入力状態を読上げます")},
        {ID_READ_ATTACHMENTS, sj("添付中のファイルの名前や数を読上げます")},
        {ID_DATE_WESTERN, sj("カーソル位置に今日の日付を西暦で挿入します")},
        {ID_DATE_ERA, sj("カーソル位置に今日の日付を年号で挿入します")},
        {ID_TIME_12, sj("カーソル位置に今の時間を１２時間単位で挿入します")},
        {ID_TIME_24, sj("カーソル位置に今の時間を２４時間単位で挿入します")},
        {ID_ADD_TO_BOOK, sj("選択範囲のメールアドレスをアドレス帳に追加します\n選択範囲をアドレス帳へ")},
        {ID_ADDRESS_BOOK, sj("アドレス帳に登録しているアドレスを入力します")},
        {ID_ATTACH_REMOVE, sj("ファイルの添付を取り消します\n添付削除")},
        {ID_DELETE_ADDRESS, sj("カーソル位置に入力しているメールアドレスを削除します")},
        {ID_READ_COMPOSE_INFO, sj("作成中のメールの題名やサイズを読上げます")},
        {ID_PMX_BACK, sj("戻る\n戻る")},
        {ID_READ_ALL_ROWS, sj("本文以外に入力した すべての項目を読上げます")},
        {ID_PMX_LEAVE, sj("メールの作成を終了します\n戻る")},
    };
    // Signatures 1 to 5. Only number 1 gets a short name, because the body's tool bar carries just
    // the first insert command and the first store command. For n = 2 the ids are 32793 and 32798,
    // and both texts stay without a line break.
    for (int n = 1; n <= 5; ++n) {
        t[ID_SIGN_INSERT_FIRST + UINT(n - 1)] = numbered(
            n == 1 ? "署名%zの内容を本文の文末に挿入します\n署名%z挿入" : "署名%zの内容を本文の文末に挿入します", n);
        t[ID_SIGN_STORE_FIRST + UINT(n - 1)] =
            numbered(n == 1 ? "選択中の内容を署名%zに登録します  以前に登録した内容は消滅します\n署名%z登録"
                            : "選択中の内容を署名%zに登録します  以前に登録した内容は消滅します",
                     n);
    }
    // Shortcuts and groups run to 9, matching the counts given to family and the digit keys bound
    // below. None of them is on a tool bar, so these texts have no short name.
    for (int n = 1; n <= 9; ++n) {
        t[ID_SHORTCUT_FIRST + UINT(n - 1)] = numbered("短縮帳 %z番に登録しているアドレスを入力します", n);
        t[ID_GROUP_FIRST + UINT(n - 1)] =
            numbered("アドレス帳のグループ%zに登録しているアドレスを一括して入力します", n);
    }
    return t;
}

// Takes flags, key and command in that order. The casts narrow explicitly, which brace
// initialization would otherwise reject for int variables. Command ids must fit 16 unsigned bits;
// the highest one in MlWriteIds.h, 57644, does.
ACCEL acc(int fVirt, int key, UINT cmd) { return {std::uint8_t(fVirt), std::uint16_t(key), std::uint16_t(cmd)}; }

// The keys both sets share: storing, attachments, readings, speech speed, zoom, leaving.
std::vector<ACCEL> commonKeys()
{
    // Function keys are written as an offset from F1, so VK_F1 + 6 is F7 and VK_F1 + 3 is F4. The
    // modifier flags are part of the match: F7 alone toggles the speed, while Alt+F7 reads the
    // attachments. Letters are given as capitals, which are their virtual key codes. A key added
    // here must be free in both panes' own lists.
    return {acc(FVIRTKEY | FCONTROL, 'M', ID_SEND_LATER),
            acc(FVIRTKEY | FCONTROL | FSHIFT, keys::VK_RETURN, ID_SEND_NOW),
            acc(FVIRTKEY | FCONTROL, 'S', ID_SAVE_DRAFT),
            acc(FVIRTKEY | FCONTROL, 'T', ID_ATTACH_INSERT),
            acc(FVIRTKEY | FCONTROL | FSHIFT, 'T', ID_ATTACH_REMOVE),
            acc(FVIRTKEY | FALT, keys::VK_F1 + 6, ID_READ_ATTACHMENTS),
            acc(FVIRTKEY | FALT, keys::VK_F1, ID_READ_COMPOSE_INFO),
            acc(FVIRTKEY | FALT, keys::VK_F1 + 1, ID_READ_INPUT_STATE),
            acc(FVIRTKEY, keys::VK_F1 + 6, ID_SPEED_TOGGLE),
            acc(FVIRTKEY | FALT, keys::VK_F1 + 3, ID_PMX_LEAVE),
            acc(FVIRTKEY, keys::VK_F1 + 5, ID_PMX_ZOOMIN),
            acc(FVIRTKEY | FALT, keys::VK_NEXT, ID_PMX_ZOOMIN),
            acc(FVIRTKEY | FALT, keys::VK_PRIOR, ID_PMX_ZOOMOUT)};
}

} // namespace

// Both menus are built on the first call, whichever one is asked for, and live until the program
// ends, so the returned reference stays valid. They are shared and const; a caller that wants to
// alter items needs its own copy.
const std::vector<MenuItem>& mlwContextMenu(bool header)
{
    static const std::vector<MenuItem> headerMenu = [] {
        // The clipboard commands appear here because the header's menu bar has no edit menu. Apart
        // from this menu, the header reaches them through its accelerators.
        std::vector<MenuItem> m = {
            MenuItem(ID_SEND_LATER, sj("後で送信する(&A)\tCtrl+M")),
            MenuItem(ID_SEND_NOW, sj("直ちに送信する(&N)\tShift+Ctrl+Enter")),
            MenuItem(ID_SAVE_DRAFT, sj("下書き保存(&S)\tCtrl+S")),
            MenuItem(),
            MenuItem(ID_ADDRESS_BOOK, sj("アドレス帳より入力(&D)\tF2")),
            MenuItem(0, sj("短縮帳より入力(&H)"), family(ID_SHORTCUT_FIRST, 9, "短縮%zを入力(&%d)\tCtrl+%d")),
            MenuItem(0, sj("グループの入力(&G)"), family(ID_GROUP_FIRST, 9, "グループ%zを入力(&%d)\tCtrl+Shift+%d")),
            MenuItem(0, sj("添付ファイル(&U)"),
                     {MenuItem(ID_ATTACH_INSERT, sj("ファイルを添付する(&T)...\tCtrl+T")),
                      MenuItem(ID_ATTACH_REMOVE, sj("添付したファイルを削除する(&E)\tCtrl+Shift+T"))}),
            MenuItem(),
            MenuItem(ID_DELETE_ADDRESS, sj("アドレス削除(&D)\tShift+Delete")),
            MenuItem(ID_EDIT_CUT_CMD, sj("切り取り(&T)\tCtrl+X")),
            MenuItem(ID_EDIT_COPY_CMD, sj("コピー(&C)\tCtrl+C")),
            MenuItem(ID_EDIT_PASTE_CMD, sj("貼り付け(&P)\tCtrl+V"))};
        return m;
    }();
    // Shorter than the body's menu bar: signatures can be stored from here but not inserted, and
    // the text file, print and search commands are left out.
    static const std::vector<MenuItem> bodyMenu = {
        MenuItem(ID_SEND_LATER, sj("後で送信する(&A)\tCtrl+M")),
        MenuItem(ID_SEND_NOW, sj("直ちに送信する(&N)\tCtrl+Shift+Enter")),
        MenuItem(ID_SAVE_DRAFT, sj("下書き保存(&S)\tCtrl+S")),
        MenuItem(),
        MenuItem(ID_ATTACH_INSERT, sj("添付ファイルの挿入(&U)...\tCtrl+T")),
        MenuItem(ID_ATTACH_REMOVE, sj("添付ファイルの削除(&E)\tCtrl+Shift+T")),
        MenuItem(0, sj("選択範囲を署名に登録(&D)"), family(ID_SIGN_STORE_FIRST, 5, "署名%zに登録(&%d)\tAlt+%d")),
        MenuItem(ID_ADD_TO_BOOK, sj("選択範囲をアドレス帳に追加(&I)\tCtrl+F3")),
        MenuItem(),
        MenuItem(ID_EDIT_CUT_CMD, sj("切り取り(&T)\tCtrl+X")),
        MenuItem(ID_EDIT_COPY_CMD, sj("コピー(&C)\tCtrl+C")),
        MenuItem(ID_EDIT_PASTE_CMD, sj("貼り付け(&P)\tCtrl+V"))};
    return header ? headerMenu : bodyMenu;
}

// Builds and registers both resource sets. The work sits in the initializer of a static, so it
// runs once and later calls do nothing. Should it throw, the static stays uninitialized and the
// next call tries again.
void RegisterMlWriteResources()
{
    static const bool done = [] {
        tv::pmx::PmxResource header;
        std::vector<MenuItem> operate = storeItems();
        operate.emplace_back(ID_ADDRESS_BOOK, sj("アドレス帳より入力(&D)\tF2"));
        operate.emplace_back(0, sj("短縮帳より入力(&H)"), family(ID_SHORTCUT_FIRST, 9, "短縮%zを入力(&%d)\tCtrl+%d"));
        operate.emplace_back(0, sj("グループの入力(&G)"), family(ID_GROUP_FIRST, 9, "グループ%zを入力(&%d)\tAlt+%d"));
        operate.push_back(attachMenu());
        operate.emplace_back();
        operate.emplace_back(ID_SHOW_CC, sj("CCを入力する(&C)\tCtrl+F2"));
        operate.emplace_back(ID_SHOW_BCC, sj("BCCを入力する(&B)\tCtrl+F3"));
        operate.emplace_back();
        operate.emplace_back(ID_PMX_LEAVE, sj("メール作成の終了(&X)\tEscape"));
        // The list is copied into the menu, which leaves operate free to be refilled for the body
        // further down.
        header.menu = {MenuItem(0, sj("操作(&F)"), operate),
                       MenuItem(0, sj("読み(&R)"),
                                {MenuItem(ID_READ_ALL_ROWS, sj("項目の全文読み(&A)\tAlt+F5")),
                                 MenuItem(ID_READ_ATTACHMENTS, sj("添付ファイル読上げ(&T)\tAlt+F7")),
                                 MenuItem(ID_READ_COMPOSE_INFO, sj("作成情報読上げ(&H)\tAlt+F1")),
                                 MenuItem(ID_READ_INPUT_STATE, sj("入力状態読上げ(&I)\tAlt+F2"))})};
        // The shared keys come first and the pane's own are appended. The same key may mean
        // different things in the two sets: Ctrl+F3 shows the BCC row here but adds the selection
        // to the address book in the body.
        header.accel = commonKeys();
        header.accel.push_back(acc(FVIRTKEY, keys::VK_F1 + 1, ID_ADDRESS_BOOK));
        header.accel.push_back(acc(FVIRTKEY | FCONTROL, keys::VK_F1 + 1, ID_SHOW_CC));
        header.accel.push_back(acc(FVIRTKEY | FCONTROL, keys::VK_F1 + 2, ID_SHOW_BCC));
        // Shift+Delete, a customary key for cut, deletes an address here, so cut is bound to
        // Ctrl+X alone, while copy, paste and undo each have a second key.
        header.accel.push_back(acc(FVIRTKEY | FSHIFT, keys::VK_DELETE, ID_DELETE_ADDRESS));
        header.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_F1 + 4, ID_READ_ALL_ROWS));
        header.accel.push_back(acc(FVIRTKEY, keys::VK_ESCAPE, ID_HEADER_BACK));
        // The row's clipboard and undo go through the form, which speaks their words and beeps.
        header.accel.push_back(acc(FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY_CMD));
        header.accel.push_back(acc(FVIRTKEY | FCONTROL, keys::VK_INSERT, ID_EDIT_COPY_CMD));
        header.accel.push_back(acc(FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT_CMD));
        header.accel.push_back(acc(FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE_CMD));
        header.accel.push_back(acc(FVIRTKEY | FSHIFT, keys::VK_INSERT, ID_EDIT_PASTE_CMD));
        header.accel.push_back(acc(FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO_CMD));
        header.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_BACK, ID_EDIT_UNDO_CMD));
        // The virtual key codes of the digits equal their characters, so '0' + 3 is the key 3. The
        // numeric keypad has codes of its own and needs separate entries. For n = 3, Ctrl gives
        // shortcut 32808 and Alt gives group 32817.
        for (int n = 1; n <= 9; ++n) {
            header.accel.push_back(acc(FVIRTKEY | FCONTROL, '0' + n, ID_SHORTCUT_FIRST + UINT(n - 1)));
            header.accel.push_back(acc(FVIRTKEY | FCONTROL, keys::VK_NUMPAD0 + n, ID_SHORTCUT_FIRST + UINT(n - 1)));
            header.accel.push_back(acc(FVIRTKEY | FALT, '0' + n, ID_GROUP_FIRST + UINT(n - 1)));
            header.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_NUMPAD0 + n, ID_GROUP_FIRST + UINT(n - 1)));
        }
        // A 0 divides groups of buttons.
        header.toolbar = {ID_SEND_LATER, ID_SEND_NOW, ID_SAVE_DRAFT, 0, ID_ATTACH_INSERT, ID_ATTACH_REMOVE};
        header.strings = prompts();
        header.title = sj("メール作成 宛先");
        // Registered only after menu, keys, tool bar, texts and title are all filled in.
        tv::pmx::registerResource(kHeaderResource, header);

        tv::pmx::PmxResource body;
        // Assigning afresh drops the header's items; appending to the old list would carry them
        // into the body's menu.
        operate = storeItems();
        operate.push_back(attachMenu());
        operate.emplace_back(0, sj("署名の挿入(&S)"), family(ID_SIGN_INSERT_FIRST, 5, "署名%zを挿入(&%d)\tAlt+%d"));
        operate.emplace_back(0, sj("選択範囲を署名に登録(&D)"),
                             family(ID_SIGN_STORE_FIRST, 5, "署名%zに登録(&%d)\tAlt+%d"));
        operate.emplace_back(ID_ADD_TO_BOOK, sj("選択範囲をアドレス帳に追加(&I)\tCtrl+F3"));
        operate.emplace_back();
        operate.emplace_back(ID_INSERT_TEXTFILE, sj("テキストファイルの挿入読込(&I)...\tCtrl+Shift+F1"));
        operate.emplace_back(ID_SAVE_TEXTFILE, sj("テキストファイルに保存(&V)...\tCtrl+Shift+F2"));
        operate.emplace_back(ID_PRINT, sj("印刷(&P)...\tCtrl+P"));
        operate.emplace_back();
        operate.emplace_back(ID_PMX_LEAVE, sj("メール作成の終了(&X)\tEscape"));
        body.menu = {MenuItem(0, sj("操作(&F)"), operate),
                     MenuItem(0, sj("読み(&R)"),
                              {MenuItem(ID_READ_FROM_CURSOR, sj("カーソル位置から全文読み(&O)\tAlt+F10")),
                               MenuItem(ID_READ_PARAGRAPH, sj("段落読み(&S)\tAlt+F9")),
                               MenuItem(ID_READ_LINE, sj("１行読み(&L)\tAlt+F8")), MenuItem(),
                               MenuItem(ID_READ_ATTACHMENTS, sj("添付ファイル読上げ(&T)\tAlt+F7")),
                               MenuItem(ID_READ_COMPOSE_INFO, sj("作成情報読上げ(&H)\tAlt+F1")),
                               MenuItem(ID_READ_INPUT_STATE, sj("入力状態読上げ(&I)\tAlt+F2"))}),
                     MenuItem(0, sj("編集(&E)"),
                              {MenuItem(ID_EDIT_UNDO_CMD, sj("元に戻す(&U)\tCtrl+Z")),
                               MenuItem(ID_EDIT_REDO, sj("やり直す(&R)\tCtrl+Y")), MenuItem(),
                               MenuItem(ID_EDIT_CUT_CMD, sj("切り取り(&T)\tCtrl+X")),
                               MenuItem(ID_EDIT_COPY_CMD, sj("コピー(&C)\tCtrl+C")),
                               MenuItem(ID_EDIT_PASTE_CMD, sj("貼り付け(&P)\tCtrl+V")),
                               MenuItem(ID_EDIT_SELECT_ALL, sj("すべて選択(&A)\tCtrl+A")), MenuItem(),
                               MenuItem(0, sj("検索(&F)"),
                                        {MenuItem(ID_EDIT_FIND, sj("検索(&F)...\tCtrl+F")),
                                         MenuItem(ID_FIND_NEXT, sj("次を検索(&I)\tF3")),
                                         MenuItem(ID_FIND_PREV, sj("前を検索(&B)\tShift+F3"))}),
                               MenuItem(ID_EDIT_REPLACE, sj("置換(&E)\tCtrl+H")), MenuItem(),
                               MenuItem(0, sj("日付の挿入(&Y)"),
                                        {MenuItem(ID_DATE_WESTERN, sj("西暦で挿入(&S)")),
                                         MenuItem(ID_DATE_ERA, sj("年号で挿入(&W)"))}),
                               MenuItem(0, sj("時刻の挿入(&M)"),
                                        {MenuItem(ID_TIME_12, sj("１２時間制で挿入(&1)")),
                                         MenuItem(ID_TIME_24, sj("２４時間制で挿入(&2)"))})})};
        body.accel = commonKeys();
        // Tab and Shift+Enter share one command and Shift+Tab has another, so the handler can tell
        // at which end of the header to enter. Being bound here, Tab serves as a pane key and not
        // as a character to type.
        body.accel.push_back(acc(FVIRTKEY, keys::VK_TAB, ID_TO_HEADER_FIRST));
        body.accel.push_back(acc(FVIRTKEY | FSHIFT, keys::VK_RETURN, ID_TO_HEADER_FIRST));
        body.accel.push_back(acc(FVIRTKEY | FSHIFT, keys::VK_TAB, ID_TO_HEADER_LAST));
        body.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_F1 + 2, ID_READ_HEADER));
        // A second key beside Alt+F7 from commonKeys. It does not collide with the menu bar, whose
        // top-level letters are F, R and E.
        body.accel.push_back(acc(FVIRTKEY | FALT, 'T', ID_READ_ATTACHMENTS));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL, keys::VK_F1 + 2, ID_ADD_TO_BOOK));
        // This command, like delete to end, mail reading, favorite find and skip settings below,
        // is in none of the menus here, so its accelerator is the only way to it that these
        // resources give.
        body.accel.push_back(acc(FVIRTKEY | FCONTROL | FSHIFT, 'A', ID_DELETE_ALL));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL | FSHIFT, keys::VK_DELETE, ID_DELETE_TO_END));
        // F2 sends a different id from the header's F2, which lets the dispatcher tell that the
        // address book was asked for from the body, where no address row is active.
        body.accel.push_back(acc(FVIRTKEY, keys::VK_F1 + 1, ID_BODY_ADDRESS_BOOK));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL | FSHIFT, 'I', ID_MAIL_READING));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL, '0', ID_FAVORITE_FIND));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL, keys::VK_NUMPAD0, ID_FAVORITE_FIND));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL, 'L', ID_SKIP_SETTINGS));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL | FSHIFT, keys::VK_F1, ID_INSERT_TEXTFILE));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL, 'H', ID_EDIT_REPLACE));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL, 'F', ID_EDIT_FIND));
        body.accel.push_back(acc(FVIRTKEY, keys::VK_F1 + 2, ID_FIND_NEXT));
        body.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_DOWN, ID_FIND_NEXT));
        body.accel.push_back(acc(FVIRTKEY | FSHIFT, keys::VK_F1 + 2, ID_FIND_PREV));
        body.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_UP, ID_FIND_PREV));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL, 'P', ID_PRINT));
        body.accel.push_back(acc(FVIRTKEY | FCONTROL | FSHIFT, keys::VK_F1 + 1, ID_SAVE_TEXTFILE));
        body.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_F1 + 9, ID_READ_FROM_CURSOR));
        body.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_F1 + 8, ID_READ_PARAGRAPH));
        body.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_F1 + 7, ID_READ_LINE));
        // Alt with a digit has its own range, 32830 to 32834, apart from the ids of the insert and
        // store menu items, so the handler can tell the key from the menu. In the header set the
        // same keys enter groups.
        for (int n = 1; n <= 5; ++n) {
            body.accel.push_back(acc(FVIRTKEY | FALT, '0' + n, ID_SIGN_KEY_FIRST + UINT(n - 1)));
            body.accel.push_back(acc(FVIRTKEY | FALT, keys::VK_NUMPAD0 + n, ID_SIGN_KEY_FIRST + UINT(n - 1)));
        }
        // ID_SIGN_STORE_FIRST and ID_SIGN_INSERT_FIRST stand for signature 1 here; the other four
        // are reached through the menus and keys.
        body.toolbar = {ID_SEND_LATER,
                        ID_SEND_NOW,
                        ID_SAVE_DRAFT,
                        0,
                        ID_ATTACH_INSERT,
                        ID_ATTACH_REMOVE,
                        0,
                        ID_ADD_TO_BOOK,
                        ID_SIGN_STORE_FIRST,
                        ID_SIGN_INSERT_FIRST,
                        0,
                        ID_INSERT_TEXTFILE,
                        ID_SAVE_TEXTFILE,
                        ID_PRINT,
                        ID_EDIT_FIND};
        body.strings = prompts();
        body.title = sj("メール作成 本文");
        tv::pmx::registerResource(kBodyResource, body);
        return true;
    }();
    (void)done;
}
