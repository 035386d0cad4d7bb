/*
 * Builds the texts that describe a mail aloud: one for its addresses and subject, one for its
 * mode, subject and body size. Both pass the subject through spokenReplyMarks and end their parts
 * with a blank, so that parts can be appended directly.
 */
#include "mlwrite/core/ComposeSpeech.h"

#include "platform/codepage/CodePage.h"
#include "platform/codepage/TextTemplate.h"
#include "shared/SpokenWords.h"

#include <QString>

namespace tv {

std::string headerSummary(const ComposeFields& fields, bool namesOnly)
{
    // Attachments and body do not count here; a mail with only those is still announced as having
    // nothing entered.
    if (fields.To.empty() && fields.Cc.empty() && fields.Bcc.empty() && fields.Subject.empty())
        return cp::sj("宛先や題名には 何も入力されていません");
    std::string text;
    const std::vector<ComposeItem>* lists[3] = {&fields.To, &fields.Cc, &fields.Bcc};
    static const char* const words[] = {"宛先 ", "CC ", "BCC "};
    for (int i = 0; i < 3; ++i) {
        if (lists[i]->empty())
            continue;
        std::string list;
        if (namesOnly) {
            for (const ComposeItem& item : *lists[i])
                list += (list.empty() ? "" : " ") + (item.Name.empty() ? item.Mail : item.Name);
        } else {
            list = joinComposeItems(*lists[i]);
        }
        text += cp::sj(words[i]) + list + " ";
    }
    // Said even when the subject is empty, as long as there is an address.
    return text + cp::sj("題名 ") + spokenReplyMarks(fields.Subject) + " ";
}

std::string composeInfoSummary(int composeMode, const std::string& subject, const std::string& body)
{
    std::string text;
    switch (composeMode) {
    // The numbers are those of ComposeMode; both tool modes are spoken as a new mail, and an
    // unknown mode adds no word.
    case 1:
    case 101:
    case 102:
        text = cp::sj("新規 ");
        break;
    case 2:
        text = cp::sj("返信 ");
        break;
    case 3:
        text = cp::sj("転送 ");
        break;
    case 4:
        text = cp::sj("再編集 ");
        break;
    default:
        break;
    }
    const std::string spoken = spokenReplyMarks(subject);
    text += spoken.empty() ? cp::sj("題名なし ") : cp::sj("題名 ") + spoken + " ";
    text += body.size() < 2 ? cp::sj("本文なし ")
                            : cp::fillTemplate(cp::sj("本文 %dバイト "), {std::to_string(body.size())});
    // Counts UTF-16 units after conversion, not bytes. A body of one kanji has 2 bytes but 1
    // character, so its byte size is spoken and the character count is left out.
    const auto chars = QString::fromStdString(cp::toUtf8(body)).size();
    if (chars >= 2)
        text += cp::fillTemplate(cp::sj("文字数 %d "), {std::to_string(chars)});
    return text;
}

} // namespace tv
