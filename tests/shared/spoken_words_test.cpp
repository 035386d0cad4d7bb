// Words of mail texts as the system says them.
#include "shared/SpokenWords.h"

#include <gtest/gtest.h>

TEST(SpokenWords, ReplyMarksAreSaidAsRE)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Re: hi", "RE: hi"},
        {"re:Re:x", "RE:RE:x"},
        {"RE: RE", "RE: RE"},
        {"Rex: re", "Rex: re"},
        {"\x82\x72"
         "e: Re:",
         "\x82\x72"
         "e: RE:"}, // "Ｓ" ends in the byte of "r": no mark starts inside it
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::spokenReplyMarks(c.in), c.out) << c.in;
}
