#pragma once
// The editor's spoken words and the small speaking operations built on the speech binding. Words
// are UTF-8 literals here and spoken as code page 932. "Unless a key waits": nothing is spoken when
// a key press is already waiting, so that keys typed ahead are answered by the next action.

#include <string>
#include <string_view>

namespace tv::edit::say {

// Fixed words (byte for byte, full-width spaces included).
inline constexpr std::string_view kTextEnd = "テキストエンド";
inline constexpr std::string_view kLeftEnd = "左端";
inline constexpr std::string_view kRightEnd = "右端";
inline constexpr std::string_view kLeft = "左";
inline constexpr std::string_view kRight = "右";
inline constexpr std::string_view kTop = "トップ　";
inline constexpr std::string_view kLast = "ラスト　";
inline constexpr std::string_view kTopPosition = "トップポジション";
inline constexpr std::string_view kLastPosition = "ラストポジション";
inline constexpr std::string_view kLineHead = "行トー";
inline constexpr std::string_view kLineEnd = "行末";
inline constexpr std::string_view kBack = "バック　";
inline constexpr std::string_view kNext = "ネクスト　";
inline constexpr std::string_view kBackPara = "バック段落　";
inline constexpr std::string_view kNextPara = "ネクスト段落　";
inline constexpr std::string_view kBackPhrase = "バック文節　";
inline constexpr std::string_view kNextPhrase = "ネクスト文節　";
inline constexpr std::string_view kJump = "ジャンプ";
inline constexpr std::string_view kNewLine = "改行";
inline constexpr std::string_view kSplitNewLine = "分割　改行";
inline constexpr std::string_view kInsert = "挿入　";
inline constexpr std::string_view kOverwrite = "うわがき　";
inline constexpr std::string_view kDelete = "削除　";
inline constexpr std::string_view kDeleteAll = "全文削除　";
inline constexpr std::string_view kRangeDeleted = "範囲削除";
inline constexpr std::string_view kDeleteJoin = "削除　結合";
inline constexpr std::string_view kJoin = "結合";
inline constexpr std::string_view kSpace = "スペース";
inline constexpr std::string_view kWideSpace = "全角スペース";
inline constexpr std::string_view kBlank = "ブランク";
inline constexpr std::string_view kEmptyLine = "空行";
inline constexpr std::string_view kRangeCleared = "範囲　クリア";
inline constexpr std::string_view kRangeMade = "範囲指定";
inline constexpr std::string_view kNoData = "データ無し";
inline constexpr std::string_view kPass = "パス";
inline constexpr std::string_view kEnd = "終わり";
inline constexpr std::string_view kTab = "タブ";
inline constexpr std::string_view kUnindent = "左インデント";
inline constexpr std::string_view kIndent = "右インデント";
inline constexpr std::string_view kCut = "切り取り　";
inline constexpr std::string_view kCopy = "コピー　";
inline constexpr std::string_view kCutAppend = "追加切り取り　";
inline constexpr std::string_view kCopyAppend = "追加コピー　";
inline constexpr std::string_view kPaste = "貼り付け　";
inline constexpr std::string_view kInsertLine = "行挿入";
inline constexpr std::string_view kDeleteLine = "行削除";
inline constexpr std::string_view kErase = "イレース";
inline constexpr std::string_view kSelectAll = "すべて選択";
inline constexpr std::string_view kBrTag = "改行タグ";
inline constexpr std::string_view kUrl = "URL ";
inline constexpr std::string_view kMailAddress = "メールアドレス ";

// Process-wide choices (the last control to receive the reading option sets them for all).
void SetSpaceTone(int on);
void SetBlankTone(int on);
void SetPositionFormat(int format);
int SpaceTone();
int BlankTone();
int PositionFormat();

bool KeyWaiting();

// ch: the character under a position as code page 932 bytes (lead, trail); 0 nothing, 13 paragraph
// end, 26 end of the text.
void SayWord(std::string_view utf8);
void SayText(const std::string& cp932);
void SayChar(unsigned lead, unsigned trail);
void SayCharAgain(unsigned lead, unsigned trail, bool stopFirst);
void SilenceSpeech();
void SayCharThenWord(unsigned lead, unsigned trail, std::string_view word);
void SayWordThenChar(std::string_view word, unsigned lead, unsigned trail);
void SayWordPosition(std::string_view word, int line, int column, unsigned lead, unsigned trail);
void SayWordColumn(std::string_view word, int column, unsigned lead, unsigned trail);
void SayCharNumber(unsigned lead, unsigned trail, int number);
void SayWordBytes(std::string_view word, long long count, unsigned lead, unsigned trail);
void SayPosition(int line, int column);
void SaySelectionText(const std::string& cp932);
// "範囲　クリア", then the wait for speech.
void SayRangeCleared();
void SayPass();
void PlayWrapTones();
// Waits while the speech plays: at most 3 s, ended early by a waiting key press.
void WaitForSpeech();
// The position words of a line and column in the current format.
std::string PositionText(int line, int column, bool trailingSpace);

} // namespace tv::edit::say
