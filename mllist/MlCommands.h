#pragma once
// Command ids, resources and messages of the mail list.

#include "platform/ui/Message.h"

enum MlCommand : unsigned {
    ID_ML_OPEN = 32771,
    ID_ML_TOGGLEPANE = 32772,
    ID_ML_REEDIT = 32774,
    ID_ML_DELETE = 32775,
    ID_ML_MOVE = 32776,
    ID_ML_MARKREAD = 32777,
    ID_ML_MARKUNREAD = 32778,
    ID_ML_REPLY = 32779,
    ID_ML_FORWARD = 32780,
    ID_ML_ATTACHMENTS = 32781,
    ID_ML_ORDER_DATE = 32784,
    ID_ML_ORDER_STATE = 32785,
    ID_ML_ORDER_NAME = 32786,
    ID_ML_ORDER_NEXT = 32787,
    ID_ML_SEARCH = 32788,
    ID_ML_SEARCH_DOWN = 32789,
    ID_ML_SEARCH_UP = 32790,
    ID_ML_READ_ROW = 32791,
    ID_ML_READ_BODY = 32792,
    ID_ML_READ_STATE = 32793,
    ID_ML_TOGGLEPANE2 = 32794,
    ID_ML_ADD_SENDER = 32804,
    ID_ML_DELETE_ALL = 32809,
    ID_ML_OPEN_OR_EDIT = 32810,
    ID_ML_MAKE_RULE = 32811,
    ID_ML_READ_ATTACH = 32812,
    ID_ML_ORDER_QUEUED = 32813,
    ID_ML_CONTINUOUS = 32814,
    ID_ML_TAB_BACK = 32816,
    ID_ML_SIMPLIFIED = 32818,
    ID_ML_MODE_PREV = 32819,
    ID_ML_MODE_NEXT = 32820,
    ID_ML_SELECT_ALL = 32821,
    ID_ML_SPEED = 32824,
    ID_ML_TEXT_APPEND = 32825,
    ID_ML_TEXT_REPLACE = 32826,
};

// Commands of the viewer and the preview.
enum MlViewCommand : unsigned {
    ID_MV_BACK = 32773,
    ID_MV_READ_FROM_CURSOR = 32795,
    ID_MV_READ_PARAGRAPH = 32796,
    ID_MV_READ_LINE = 32797,
    ID_MV_FIND_NEXT = 32799,
    ID_MV_FIND_PREV = 32800,
    ID_MV_ADD_SELECTION = 32805,
    ID_MV_SAVE_TEXT = 32806,
    ID_MV_PRINT = 32807,
    ID_MV_MAIL_READING = 32815,
    ID_MV_OPEN_LINK = 32817,
    ID_MV_FAVORITE = 32822,
    ID_MV_SKIP = 32823,
    ID_MV_COPY = 57634,
    ID_MV_FIND = 57636,
    ID_MV_SELECT_ALL = 57642,
};

// Resource identifiers of the list and of the preview.
inline constexpr unsigned IDR_MLLIST = 5001;
inline constexpr unsigned IDR_MLPREVIEW = 5012;
inline constexpr unsigned IDR_MLCONS = 5002;
// The mail list's context menu ("LISTCONTEXT").
inline constexpr unsigned IDR_MLLISTCONTEXT = 5009;

// WM_PMX_NOTIFY codes of the viewer.
inline constexpr unsigned MLN_REPLY = 21;
inline constexpr unsigned MLN_FORWARD = 22;
inline constexpr unsigned MLN_NEWMAILTO = 24;

// To the list frame: a new mail to an address (lParam the text, 0 the remembered one).
inline constexpr tv::ui::UINT WM_MLLIST_NEWMAILTO = 0x09D2;

// Registers the menus, accelerators and tool bars of the list, the preview and the viewer (once).
void RegisterMlListResources();
