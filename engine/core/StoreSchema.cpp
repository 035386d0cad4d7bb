/*
 * Supplies the store's table and column names as code page 932 strings for code that builds
 * queries. Each accessor converts its literal on its first call and hands out the same string
 * afterwards.
 */
#include "engine/core/StoreSchema.h"

#include "platform/codepage/CodePage.h"

namespace store {

// A function-local static, so a name is ready even when another static initialiser asks for it,
// and the returned reference stays valid.
#define TV_NAME(fn, utf8)                                                                                              \
    const std::string& fn()                                                                                            \
    {                                                                                                                  \
        static const std::string name = tv::cp::sj(utf8);                                                              \
        return name;                                                                                                   \
    }

TV_NAME(MailTable, "メールデータ")
TV_NAME(BoxTable, "ボックスデータ")
TV_NAME(SortTable, "振り分けデータ")
TV_NAME(ColMailID, "メールＩＤ")
TV_NAME(ColBoxID, "ボックスＩＤ")
TV_NAME(ColRecvAttr, "受信メール属性")
TV_NAME(ColSendAttr, "送信メール属性")
TV_NAME(ColSendRecvTime, "送受信日時")
TV_NAME(ColServerRecvTime, "サーバー受信日時")
TV_NAME(ColServerSendTime, "サーバー送信日時")
TV_NAME(ColBoxName, "ボックス名")
TV_NAME(ColRuleID, "振り分けＩＤ")
TV_NAME(ColRuleText, "振り分け条件")

#undef TV_NAME

} // namespace store
