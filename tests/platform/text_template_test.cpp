// Filling the system's message templates.
#include "platform/codepage/CodePage.h"
#include "platform/codepage/TextTemplate.h"

#include <gtest/gtest.h>

using tv::cp::fillTemplate;
using tv::cp::sj;

TEST(TextTemplate, FillsMarkersInOrderAndNeverRescansAValue)
{
    const struct {
        const char* pattern;
        std::initializer_list<std::string_view> values;
        const char* out;
    } cases[] = {
        {"%d件を削除しました", {"12"}, "12件を削除しました"},
        {"%sを%sに保存", {"a", "b"}, "aをbに保存"},
        {"%sを%sに保存", {"%s%d", "b"}, "%s%dをbに保存"}, // a value with markers stays as it is
        {"%s と %d", {"x"}, "x と %d"},                   // a marker without a value stays
        {"%s", {"x", "y"}, "x"},                          // a value without a marker is left out
        {"100% %x %", {"v"}, "100% %x %"},                // '%' before anything else is text
        {"", {"v"}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fillTemplate(sj(c.pattern), c.values), sj(c.out)) << c.pattern;
}
