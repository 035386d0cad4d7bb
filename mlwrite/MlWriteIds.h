#pragma once
// Command ids and resource ids of the compose window.

#include "platform/ui/Command.h"
#include "platform/ui/Message.h"

#include <vector>

namespace mlw {
using tv::ui::UINT;

inline constexpr unsigned kHeaderResource = 5002; // menu, tool bar and accelerators with the header active
inline constexpr unsigned kBodyResource = 5003;   // with the body active

inline constexpr UINT ID_SHOW_CC = 32771;
inline constexpr UINT ID_SHOW_BCC = 32772;
inline constexpr UINT ID_HEADER_BACK = 32773; // Esc in the header
inline constexpr UINT ID_TO_HEADER_FIRST = 32774;
inline constexpr UINT ID_TO_HEADER_LAST = 32775;
inline constexpr UINT ID_SEND_LATER = 32776;
inline constexpr UINT ID_SAVE_DRAFT = 32777;
inline constexpr UINT ID_SEND_NOW = 32778;
inline constexpr UINT ID_SEND_CHOICE = 32779;
inline constexpr UINT ID_INSERT_TEXTFILE = 32780;
inline constexpr UINT ID_SAVE_TEXTFILE = 32781;
inline constexpr UINT ID_PRINT = 32782;
inline constexpr UINT ID_ATTACH_INSERT = 32783;
inline constexpr UINT ID_FIND_NEXT = 32784;
inline constexpr UINT ID_FIND_PREV = 32785;
inline constexpr UINT ID_READ_FROM_CURSOR = 32786;
inline constexpr UINT ID_READ_PARAGRAPH = 32787;
inline constexpr UINT ID_READ_LINE = 32788;
inline constexpr UINT ID_READ_HEADER = 32789;
inline constexpr UINT ID_READ_INPUT_STATE = 32790;
inline constexpr UINT ID_READ_ATTACHMENTS = 32791;
inline constexpr UINT ID_SIGN_INSERT_FIRST = 32792; // … 32796
inline constexpr UINT ID_SIGN_STORE_FIRST = 32797;  // … 32801
inline constexpr UINT ID_DATE_WESTERN = 32802;
inline constexpr UINT ID_DATE_ERA = 32803;
inline constexpr UINT ID_TIME_12 = 32804;
inline constexpr UINT ID_TIME_24 = 32805;
inline constexpr UINT ID_SHORTCUT_FIRST = 32806; // … 32814
inline constexpr UINT ID_GROUP_FIRST = 32815;    // … 32823
inline constexpr UINT ID_ADD_TO_BOOK = 32824;
inline constexpr UINT ID_ADDRESS_BOOK = 32825;
inline constexpr UINT ID_ATTACH_REMOVE = 32826;
inline constexpr UINT ID_DELETE_ADDRESS = 32827;
inline constexpr UINT ID_DELETE_TO_END = 32828;
inline constexpr UINT ID_DELETE_ALL = 32829;
inline constexpr UINT ID_SIGN_KEY_FIRST = 32830; // Alt+1 … Alt+5: 32830-32834
inline constexpr UINT ID_READ_COMPOSE_INFO = 32835;
inline constexpr UINT ID_MAIL_READING = 32836;
inline constexpr UINT ID_FAVORITE_FIND = 32837;
inline constexpr UINT ID_SKIP_SETTINGS = 32838;
inline constexpr UINT ID_SPEED_TOGGLE = 32839;
inline constexpr UINT ID_BODY_ADDRESS_BOOK = 32840;
inline constexpr UINT ID_READ_ALL_ROWS = 39904;

// Framework and editor commands used in the menus.
inline constexpr UINT ID_EDIT_COPY_CMD = 57634;
inline constexpr UINT ID_EDIT_CUT_CMD = 57635;
inline constexpr UINT ID_EDIT_FIND = 57636;
inline constexpr UINT ID_EDIT_PASTE_CMD = 57637;
inline constexpr UINT ID_EDIT_REPLACE = 57641;
inline constexpr UINT ID_EDIT_SELECT_ALL = 57642;
inline constexpr UINT ID_EDIT_UNDO_CMD = 57643;
inline constexpr UINT ID_EDIT_REDO = 57644;

// Control ids of the header rows.
inline constexpr int IDC_TO = 4001, IDC_CC = 4002, IDC_BCC = 4003, IDC_SUBJECT = 4004, IDC_ATTACH = 4005;
// Label ids; a click on one of To, CC, BCC and attachments is a command of the same number.
inline constexpr int IDC_LABEL_TO = 4006, IDC_LABEL_CC = 4007, IDC_LABEL_BCC = 4008, IDC_LABEL_ATTACH = 4010;

} // namespace mlw

void RegisterMlWriteResources();
// The context menus of the header (5008) and of the body (5009).
const std::vector<tv::ui::MenuItem>& mlwContextMenu(bool header);
