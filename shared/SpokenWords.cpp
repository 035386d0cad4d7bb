/*
 * Rewrites the reply marks of a subject for speech in one pass from left to right, copying
 * double-byte characters as pairs.
 */
#include "shared/SpokenWords.h"

#include "platform/codepage/CodePage.h"

namespace tv {

std::string spokenReplyMarks(std::string_view subject)
{
    std::string out;
    out.reserve(subject.size());
    for (size_t i = 0; i < subject.size();) {
        // A lead byte at the very end has no partner and is copied alone.
        if (cp::isLeadByte(static_cast<unsigned char>(subject[i])) && i + 1 < subject.size()) {
            out.append(subject.substr(i, 2)); // a double-byte character: its trail byte is no letter
            i += 2;
        } else if (subject.compare(i, 3, "Re:") == 0 || subject.compare(i, 3, "re:") == 0) {
            out += "RE:";
            i += 3;
        } else {
            out += subject[i++];
        }
    }
    return out;
}

} // namespace tv
