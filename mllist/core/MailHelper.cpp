/*
 * Fetches one mail's data object from the engine and turns a list row into header lines or a
 * spoken attachment summary. GetMail asks the engine for a handle and wraps it in a FetchedMail,
 * whose destructor gives the handle back, so the data may be used no longer than that object
 * lives. BuildHeaderLines and AttachmentSummary both go through GetMail and treat an empty result
 * as no data. Fixed words are converted by sj before they are joined to the row's text.
 */
#include "mllist/core/MailHelper.h"

#include "engine/core/MailData.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "shared/SpokenDate.h"

#include <utility>

using tv::cp::sj;

namespace tv {

FetchedMail::FetchedMail(const MlEngine* engine, intptr_t handle) : m_engine(engine), m_handle(handle)
{
    if (m_engine && m_handle && m_engine->MailData)
        m_data = m_engine->MailData(m_handle);
    // A handle whose data cannot be reached is given back at once, so an object that tests false
    // holds no handle.
    if (!m_data)
        release();
}

FetchedMail::~FetchedMail() { release(); }

// The source is left with null members, so its destructor sends nothing and the handle is freed
// once.
FetchedMail::FetchedMail(FetchedMail&& other) noexcept
        : m_engine(std::exchange(other.m_engine, nullptr)), m_handle(std::exchange(other.m_handle, 0)),
          m_data(std::exchange(other.m_data, nullptr))
{}

FetchedMail& FetchedMail::operator=(FetchedMail&& other) noexcept
{
    if (this != &other) {
        // The mail held so far must be freed before m_engine is overwritten, because it goes back
        // through the engine it came from.
        release();
        m_engine = std::exchange(other.m_engine, nullptr);
        m_handle = std::exchange(other.m_handle, 0);
        m_data = std::exchange(other.m_data, nullptr);
    }
    return *this;
}

void FetchedMail::release()
{
    if (m_engine && m_handle)
        (*m_engine)(m_handle, PVQS_EV_FREEMAIL);
    m_handle = 0;
    m_data = nullptr;
}

} // namespace tv

tv::FetchedMail CMlMailHelper::GetMail(const MlListBlock& block, bool full)
{
    if (!block.Engine || !block.Engine->IsBound() || !block.MailSet)
        return {};
    const intptr_t handle = (*block.Engine)(block.MailSet, PVQS_EV_GETMAIL, block.Position, full ? 1 : 0);
    return tv::FetchedMail(block.Engine, handle);
}

// The reference points at m_caption, so the next call on the same helper changes the text behind
// it.
const std::string& CMlMailHelper::GetDateCaption(int boxPosition, bool shortForm)
{
    if (boxPosition == BoxOutbox)
        m_caption = sj(shortForm ? "作成" : "作成日時");
    else if (boxPosition == BoxSent)
        m_caption = sj(shortForm ? "送信" : "送信日時");
    else
        m_caption = sj(shortForm ? "受信" : "受信日時");
    return m_caption;
}

namespace {

// The text on one line: each run of line breaks and other control characters becomes one blank (a
// header may keep the breaks of its folding; a line of the strip is one line of the header block).
std::string singleLine(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            // A run just sets the flag; the blank is written with the next printable character, so
            // breaks at either end vanish. "A", CR, LF, "B" gives "A B", and no second blank is
            // added beside an existing one.
            gap = true;
            continue;
        }
        if (gap && !out.empty() && out.back() != ' ' && c != ' ')
            out.push_back(' ');
        gap = false;
        // A double-byte character is copied whole; the loop's own ++i supplies the last byte of
        // the step.
        const size_t width = tv::cp::charLengthAt(text, i);
        out.append(text.substr(i, width));
        i += width - 1;
    }
    return out;
}

} // namespace

void CMlMailHelper::BuildHeaderLines(const MlMailRow& row, std::vector<std::string>& lines)
{
    lines.clear();
    lines.push_back(sj("題名     : ") + singleLine(row.Subject));
    if (tv::isReceivingBox(row.BoxKind))
        lines.push_back(sj("差出人   : ") + singleLine(row.From));
    lines.push_back(sj("宛先     : ") + singleLine(row.To));
    if (!row.Cc.empty())
        lines.push_back(sj("ＣＣ     : ") + singleLine(row.Cc));
    if (!row.Bcc.empty())
        lines.push_back(sj("ＢＣＣ   : ") + singleLine(row.Bcc));
    if (row.Attach) {
        if (tv::FetchedMail mail = GetMail(row.Block, true)) {
            const int count = mail->GetAttachCount();
            if (count > 0) {
                std::string line = sj("添付     : ");
                for (int i = 0; i < count; ++i) {
                    std::string name;
                    mail->GetAttachName(name, i, false);
                    line += (i ? ", " : "") + singleLine(name);
                }
                lines.push_back(line);
            }
        }
    }
    std::string spoken;
    tv::spokenDateTime(spoken, row.Date, 0, 2);
    // BoxKind of a row holds the box position, which is what GetDateCaption compares, not a value
    // from GetBoxKind.
    lines.push_back(GetDateCaption(row.BoxKind, false) + " : " + spoken);
}

std::string CMlMailHelper::AttachmentSummary(const MlMailRow& row)
{
    tv::FetchedMail mail = GetMail(row.Block, false);
    if (!mail)
        return {};
    const int count = mail->GetAttachCount();
    if (count <= 0)
        return sj("添付ファイルはありません");
    std::string text;
    for (int i = 0; i < count; ++i) {
        const CAttachInfo* entry = mail->AttachList ? mail->AttachList->GetAt(i) : nullptr;
        if (!entry)
            continue;
        if (!text.empty())
            text += ' ';
        text += entry->Name + ' ' + std::to_string(entry->Size()) + sj("バイト");
    }
    // One file "a.txt" of 120 bytes gives "a.txt 120バイトが 添付されています"; two files are joined by a
    // blank and end in "の 2個が 添付されています".
    if (count == 1)
        return text + sj("が 添付されています");
    return text + sj("の ") + std::to_string(count) + sj("個が 添付されています");
}
