/*
 * Joins address items into list text and chooses the header labels for a zoom level. The joined
 * text serves both the stored mail and the spoken summary.
 */
#include "mlwrite/core/ComposeFields.h"

#include "platform/codepage/CodePage.h"
#include "shared/AddressList.h"

namespace tv {

std::string composeItemText(const ComposeItem& item) { return formatAddressItem(item.Name, item.Mail); }

std::string joinComposeItems(const std::vector<ComposeItem>& items)
{
    std::string out;
    for (const ComposeItem& item : items) {
        const std::string text = composeItemText(item);
        if (text.empty())
            continue;
        // Tests the output rather than the index, so an empty first item leaves no leading comma.
        if (!out.empty())
            out += ", ";
        out += text;
    }
    return out;
}

} // namespace tv

namespace tv {

RowLabelStyle rowLabelStyle(int zoom, int subBarLevel, bool bccVisible)
{
    if (zoom >= subBarLevel)
        return RowLabelStyle::Unchanged;
    // With a sub-bar level of 5, zoom 3 and 4 give Short, while zoom 2 (2 + 2 < 5) is indented.
    if (zoom >= 1 && zoom <= 5 && zoom + 2 >= subBarLevel)
        return RowLabelStyle::Short;
    return bccVisible ? RowLabelStyle::Indent4 : RowLabelStyle::Indent2;
}

std::string rowLabelText(int row, RowLabelStyle style)
{
    // ＢＣＣ is one full-width character longer and so has two blanks fewer, which keeps the right
    // edges aligned.
    static const char* const texts[3][5] = {
        {"宛先", "ＣＣ", "ＢＣＣ", "題名", "添付"},
        {"  宛先", "  ＣＣ", "ＢＣＣ", "  題名", "  添付"},
        {"    宛先", "    ＣＣ", "  ＢＣＣ", "    題名", "    添付"},
    };
    // Unchanged has no texts in the table; without this return it would be taken for Indent4.
    if (row < 0 || row > 4 || style == RowLabelStyle::Unchanged)
        return {};
    const int set = style == RowLabelStyle::Short ? 0 : style == RowLabelStyle::Indent2 ? 1 : 2;
    return cp::sj(texts[set][row]);
}

} // namespace tv
