#pragma once
// One mail inside the compose window: the records the frame, the header form and the body share, the
// compose modes a host sends and the kinds of store.

#include <string>
#include <vector>

// One address or attachment of a compose list (code page 932). An address: reading (empty when
// unknown), display name, mail address. An attachment: full file path, display name, nothing.
struct ComposeItem {
    std::string Reading; // attachments: the file path
    std::string Name;
    std::string Mail;

    const std::string& Path() const { return Reading; }
    bool operator==(const ComposeItem&) const = default;
};

struct ComposeFields {
    std::vector<ComposeItem> To, Cc, Bcc;
    std::string Subject;
    std::vector<ComposeItem> Attachments;
    std::string BodyPath;
    std::string Body;
};

// WM_PMX_COMPOSEMODE values.
enum class ComposeMode : int {
    New = 1,
    Reply = 2,
    Forward = 3,
    ReEdit = 4,
    Tool = 101,          // from the stand-alone compose tool
    ToolAutoQueue = 102, // as Tool, stored in the outbox at once without asking
};

// How a finished mail leaves: the numbers of WM_PMX_MAILSAVED and of the choice dialogs.
enum class StoreKind : int { SendLater = 1, SendNow = 2, Draft = 3 };

namespace tv {

// An address item as a list holds it (formatAddressItem): "name<mail>" with both, the name quoted
// when it holds a special character; else the mail, else the name.
std::string composeItemText(const ComposeItem& item);
// The items' texts joined by ", " (empty items skipped).
std::string joinComposeItems(const std::vector<ComposeItem>& items);

} // namespace tv

namespace tv {

// The texts of the header labels by zoom level.
enum class RowLabelStyle { Unchanged, Short, Indent2, Indent4 };
// Below the sub-bar level only: short texts (no hover) when the level two steps up would reach it at
// levels 1-5, else indented by two blanks, or four while the BCC row shows.
RowLabelStyle rowLabelStyle(int zoom, int subBarLevel, bool bccVisible);
// The label text of a header row (0 To … 4 attachments) in a style (code page 932).
std::string rowLabelText(int row, RowLabelStyle style);

} // namespace tv
