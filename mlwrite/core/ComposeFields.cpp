#include "mlwrite/core/ComposeFields.h"

namespace tv {

std::string composeItemText(const ComposeItem& item)
{
    if (!item.Name.empty() && !item.Mail.empty())
        return item.Name + "<" + item.Mail + ">";
    return item.Mail.empty() ? item.Name : item.Mail;
}

std::string joinComposeItems(const std::vector<ComposeItem>& items)
{
    std::string out;
    for (const ComposeItem& item : items) {
        const std::string text = composeItemText(item);
        if (text.empty())
            continue;
        if (!out.empty())
            out += ", ";
        out += text;
    }
    return out;
}

} // namespace tv
