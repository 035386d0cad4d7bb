/*
 * Names the numbers by which windows address each other, with the codes that travel inside some
 * messages and the button ids of dialogs. Senders and the switch in each windowProc both compile
 * against these constants, so a changed value needs everything that uses it rebuilt. The program's
 * own message numbers lie above WM_USER in separate runs: 0x0411, the editor's 1422 to 1525
 * (0x058E to 0x05F5), 0x0901 to 0x09D0, and 0x0B00 to 0x0B80. Message numbers, notification codes
 * and button ids are separate sets, so 1 can be WM_CREATE, LBN_SELCHANGE or IDOK depending on
 * where it stands.
 */
#pragma once
// The window message numbers that Tavrel's windows send each other. The standard ones keep their
// Windows values, so records and peers that carry message numbers stay compatible.

namespace tv::ui {

using UINT = unsigned;

// Standard messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
// By default a top-level window is raised and activated unless the state is WA_INACTIVE.
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
// By default wParam 0 stops the widget's painting and any other value turns it on again; each stop
// needs its matching restart.
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
// The session ends: a control keeps what was typed (compose: as a draft) and closes without asking.
inline constexpr UINT WM_ENDSESSION = 0x0016;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
// Comes again while the key is held, with the virtual-key code in wParam.
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
// The key pre-translation produces key-downs and key-ups, not this message.
inline constexpr UINT WM_CHAR = 0x0102;
// Takes the place of WM_KEYDOWN when Alt is down, and for Alt and F10 themselves; a handler that
// wants F10 has to look here.
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
// Mask wParam with 0xFFF0 before comparing it with an SC_ value.
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MENUSELECT = 0x011F;
// As pre-translated, wParam is 0 and carries no key state; lParam holds x in its low word and y in
// its high word, relative to the window in hwnd.
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_IME_CHAR = 0x0286;
// Windows leaves the numbers from here up to the application; a new message of the program's own
// belongs above it and outside the runs already taken.
inline constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE states (low word of wParam).
inline constexpr UINT WA_INACTIVE = 0;
// The default handling treats this and WA_CLICKACTIVE alike, since it tests only for WA_INACTIVE.
inline constexpr UINT WA_ACTIVE = 1;
inline constexpr UINT WA_CLICKACTIVE = 2;

// WM_SYSCOMMAND commands (the low four bits are the system's own).
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
// By default passed on as WM_CLOSE to the top-level window, so handling WM_CLOSE covers both ways
// of closing.
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;

// Main program.
inline constexpr UINT WM_MAIN_SPLITPOS = 0x0411;
// This run ends at 0x0B05; the mail engine's number, 0x0B80, bounds its growth.
inline constexpr UINT WM_ACT_NOTIFY = 0x0B00;
inline constexpr UINT WM_ACT_BOXCLICKED = 0x0B01;
inline constexpr UINT WM_ACT_BOXSELECTED = 0x0B02;
inline constexpr UINT WM_ACT_CLOSEBOX = 0x0B03;
inline constexpr UINT WM_ACT_BOXRENAMED = 0x0B04;
inline constexpr UINT WM_ACT_SHOWBOX = 0x0B05;

// Mail engine notification to registered windows.
inline constexpr UINT WM_PVQS_NOTIFY = 0x0B80;

// Control frames, their hosts and views. One number may mean different things to different
// receivers (0x99A, 0x99B).
inline constexpr UINT WM_PMX_KICKIDLE = 0x0901;
// The default handling knows none of the WM_PMX_ messages and returns 0 for them.
inline constexpr UINT WM_PMX_VIEWSETCOLOR = 0x0902;
inline constexpr UINT WM_PMX_VIEWGETCOLOR = 0x0903;
inline constexpr UINT WM_PMX_VIEWGETCOLORS = 0x0904;
inline constexpr UINT WM_PMX_VIEWSETZOOM = 0x0905;
inline constexpr UINT WM_PMX_VIEWGETZOOM = 0x0906;
inline constexpr UINT WM_PMX_NOTIFY = 0x0933;
inline constexpr UINT WM_PMX_EDITNOTIFY = 0x0934;
inline constexpr UINT WM_PMX_GETCARETINFO = 0x0935;
inline constexpr UINT WM_PMX_ACTIVEMODULE = 0x0936;
inline constexpr UINT WM_PMX_MAKESORTRULE = 0x0937;
inline constexpr UINT WM_PMX_MAILSAVED = 0x0938;
inline constexpr UINT WM_PMX_DESTROYFRAME = 0x0965;
inline constexpr UINT WM_PMX_DESTROYVIEW = 0x0966;
// A window that does not handle this question or the next yields 0, so a yes has to be a non-zero
// result.
inline constexpr UINT WM_PMX_ISFRAME = 0x0967;
inline constexpr UINT WM_PMX_ISVIEW = 0x0968;
// A sender cannot tell a result of 0 from a receiver that does not know the message.
inline constexpr UINT WM_PMX_GETPARENTINFO = 0x0969;
inline constexpr UINT WM_PMX_SETPARENTINFO = 0x096A;
inline constexpr UINT WM_PMX_GETCONTINFO = 0x096B;
inline constexpr UINT WM_PMX_SETCONTINFO = 0x096C;
inline constexpr UINT WM_PMX_GETACTIVEVIEW = 0x096D;
inline constexpr UINT WM_PMX_LOADMENU = 0x096E;
inline constexpr UINT WM_PMX_CTRLHOOK = 0x096F;
inline constexpr UINT WM_PMX_LOADTOOLBAR = 0x0970;
inline constexpr UINT WM_PMX_GETCMDTEXT = 0x0971;
inline constexpr UINT WM_PMX_TAKEACCEL = 0x0972;
inline constexpr UINT WM_PMX_GETOPTION = 0x0973;
inline constexpr UINT WM_PMX_SETOPTION = 0x0974;
inline constexpr UINT WM_PMX_GETCOLORSET = 0x0983;
inline constexpr UINT WM_PMX_SETCOLORSET = 0x0984;
inline constexpr UINT WM_PMX_SETCOLORS = 0x0985;
inline constexpr UINT WM_PMX_GETZOOM = 0x0986;
inline constexpr UINT WM_PMX_SETZOOM = 0x0987;
inline constexpr UINT WM_PMX_SELECTBOX = 0x0997;
inline constexpr UINT WM_PMX_RELOADBOX = 0x0998;
inline constexpr UINT WM_PMX_GETBOX = 0x0999;
inline constexpr UINT WM_PMX_CLOSEBOX = 0x099A;
// Equal to WM_PMX_CLOSEBOX, so the two cannot both be case labels in one switch, and the sender
// must know which kind of window it addresses.
inline constexpr UINT WM_PMX_COMPOSEMODE = 0x099A;
inline constexpr UINT WM_PMX_REFRESHTITLE = 0x099B;
// Shares its number with WM_PMX_REFRESHTITLE under the same rule.
inline constexpr UINT WM_PMX_COMPOSESESSION = 0x099B;
inline constexpr UINT WM_PMX_COMPOSEDATA = 0x099C;
inline constexpr UINT WM_PMX_ADDRPICKMODE = 0x099D;
inline constexpr UINT WM_PMX_ADDRHOSTINFO = 0x099E;
inline constexpr UINT WM_PMX_CMDMSG = 0x09C9;
inline constexpr UINT WM_PMX_SETSOURCE = 0x09CA;
inline constexpr UINT WM_PMX_ADDRFILLFORM = 0x09CB;
inline constexpr UINT WM_PMX_ADDRSAVEFORM = 0x09CC;
inline constexpr UINT WM_PMX_ADDRGETSEL = 0x09CD;
inline constexpr UINT WM_PMX_ADDRFIND = 0x09CE;
inline constexpr UINT WM_PMX_ADDRNEWENTRY = 0x09CF;
inline constexpr UINT WM_PMX_SETTEXT = 0x09D0;

// Editor control.
inline constexpr UINT WM_VELEDIT_ENUMSTART = 1422;
// The editor's numbers are decimal and have gaps, such as 1424 and 1433; check a new one against
// the whole list, since two equal constants compile without complaint until they meet in one
// switch.
inline constexpr UINT WM_VELEDIT_ENUMNEXT = 1423;
inline constexpr UINT WM_VELEDIT_LOAD = 1425;
inline constexpr UINT WM_VELEDIT_SAVE = 1426;
inline constexpr UINT WM_VELEDIT_LOADEX = 1427;
inline constexpr UINT WM_VELEDIT_SAVEEX = 1428;
inline constexpr UINT WM_VELEDIT_LOADCONV = 1429;
inline constexpr UINT WM_VELEDIT_INSERTTEXT = 1430;
inline constexpr UINT WM_VELEDIT_CLEAR = 1431;
inline constexpr UINT WM_VELEDIT_SETSAVED = 1432;
inline constexpr UINT WM_VELEDIT_PRINTDLG = 1434;
inline constexpr UINT WM_VELEDIT_PRINTSETUP = 1435;
inline constexpr UINT WM_VELEDIT_SETOPTION = 1444;
inline constexpr UINT WM_VELEDIT_GETLENGTH = 1445;
inline constexpr UINT WM_VELEDIT_GETCHARCOUNT = 1446;
inline constexpr UINT WM_VELEDIT_GETDOCINFO = 1447;
// Distinct from WM_COMMAND: a handler for one does not see the other.
inline constexpr UINT WM_VELEDIT_COMMAND = 1454;
inline constexpr UINT WM_VELEDIT_FIND = 1455;
inline constexpr UINT WM_VELEDIT_FINDPATTERN = 1456;
inline constexpr UINT WM_VELEDIT_QUICKFIND = 1457;
inline constexpr UINT WM_VELEDIT_REPLACE = 1458;
inline constexpr UINT WM_VELEDIT_REPLACEPATTERN = 1459;
inline constexpr UINT WM_VELEDIT_SELECTALL = 1461;
inline constexpr UINT WM_VELEDIT_GOTOLINE = 1462;
inline constexpr UINT WM_VELEDIT_CONVERTSEL = 1463;
inline constexpr UINT WM_VELEDIT_READALL = 1464;
inline constexpr UINT WM_VELEDIT_TOGGLEMARK = 1465;
inline constexpr UINT WM_VELEDIT_CLEARMARK = 1466;
inline constexpr UINT WM_VELEDIT_ENUMMARKS = 1467;
inline constexpr UINT WM_VELEDIT_GOTOMARK = 1468;
// This and the questions after it also get 0 from a window that does not handle them.
inline constexpr UINT WM_VELEDIT_CANUNDO = 1474;
inline constexpr UINT WM_VELEDIT_CANREDO = 1475;
inline constexpr UINT WM_VELEDIT_HASTEXT = 1476;
inline constexpr UINT WM_VELEDIT_CANCOPY = 1477;
inline constexpr UINT WM_VELEDIT_CANPASTE = 1478;
inline constexpr UINT WM_VELEDIT_ISSELECTING = 1484;
inline constexpr UINT WM_VELEDIT_GETSELLENGTH = 1485;
inline constexpr UINT WM_VELEDIT_GETPARALENGTH = 1486;
inline constexpr UINT WM_VELEDIT_GETSELTEXT = 1487;
inline constexpr UINT WM_VELEDIT_GETPARATEXT = 1488;
inline constexpr UINT WM_VELEDIT_GETCURSOR = 1489;
inline constexpr UINT WM_VELEDIT_GETMARKLIST = 1490;
inline constexpr UINT WM_VELEDIT_SEARCHTEXT = 1491;
// Not simply the reverse of WM_VELEDIT_HASTEXT for a caller: a window that handles neither returns
// 0 to both.
inline constexpr UINT WM_VELEDIT_ISEMPTY = 1504;
inline constexpr UINT WM_VELEDIT_HASEDITS = 1505;
inline constexpr UINT WM_VELEDIT_ISREADONLY = 1506;
inline constexpr UINT WM_VELEDIT_CLEARCHANGED = 1507;
inline constexpr UINT WM_VELEDIT_GETCHANGED = 1508;
// A number of its own, so the default handling of WM_SETREDRAW does not apply to it.
inline constexpr UINT WM_VELEDIT_SETREDRAW = 1514;
inline constexpr UINT WM_VELEDIT_SETSPEECH = 1515;
inline constexpr UINT WM_VELEDIT_INRANGEMODE = 1522;
inline constexpr UINT WM_VELEDIT_READERCTL = 1523;
inline constexpr UINT WM_VELEDIT_NOTIFY = 1525;

// Control notification codes carried in the high word of WM_COMMAND.
inline constexpr UINT BN_CLICKED = 0;
// With button id 1 this gives a wParam of 0x00050001, while a plain click, whose code is 0, leaves
// just the id, 1.
inline constexpr UINT BN_DOUBLECLICKED = 5;
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
// From control 5 the wParam is 0x03000005: HIWORD gives the code 0x0300 and LOWORD the id.
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr UINT LBN_DBLCLK = 2;
// The same value as LBN_SELCHANGE: the code alone does not tell a list from a combo box, so look
// at the control id too.
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_SELENDOK = 9;

// Dialog results and the standard button ids.
inline constexpr int IDOK = 1;
// None of these ids is 0, which GetDlgCtrlID returns for a window without an id.
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

} // namespace tv::ui
