#pragma once
// Table and column names of "MBX.mdb", as code page 932 bytes.

#include <string>

namespace store {

const std::string& MailTable();         // メールデータ
const std::string& BoxTable();          // ボックスデータ
const std::string& SortTable();         // 振り分けデータ
const std::string& ColMailID();         // メールＩＤ
const std::string& ColBoxID();          // ボックスＩＤ
const std::string& ColRecvAttr();       // 受信メール属性
const std::string& ColSendAttr();       // 送信メール属性
const std::string& ColSendRecvTime();   // 送受信日時
const std::string& ColServerRecvTime(); // サーバー受信日時
const std::string& ColServerSendTime(); // サーバー送信日時
const std::string& ColBoxName();        // ボックス名
const std::string& ColRuleID();         // 振り分けＩＤ
const std::string& ColRuleText();       // 振り分け条件

} // namespace store
