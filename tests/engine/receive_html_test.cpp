// Recognising an unnamed attachment as an HTML page by its first markup.
#include "engine/ui/ReceiveDlg.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

namespace {

// Writes small files from a table and checks how CReceiveDlg::IsHtmlFile judges them: leading
// blanks and a doctype are passed over, other text or markup in front of the html tag rules a page
// out, and so does a file of twelve bytes or one that does not exist.
class HtmlFileTest : public tv::test::TavrelTest {};

TEST_F(HtmlFileTest, FirstMarkupDecides)
{
    const std::string padding(130, ' '); // the tag lies in the second block
    struct Case {
        const char* name;
        std::string content;
        bool html;
    } cases[] = {
        {"blank lines then capitals", "\r\n\r\n\t  <HTML><body>x</body></HTML>", true},
        {"after a doctype", "<!DOCTYPE html PUBLIC \"-//W3C//DTD\">\n<html lang=ja>", true},
        {"tag across blocks", padding + "<html><body></body></html>", true},
        {"head first", "<head><title>t</title></head><html>", false},
        {"text first", "Hello <html> world, plain text", false},
        {"markup inside a declaration", "<!-- a <html> b -->\n<html>", false},
        {"only blanks", std::string(200, ' '), false},
        {"twelve bytes", "<html></html", false},
        {"thirteen bytes", "<html></html>", true},
    };
    // The cases share one file, overwritten on each turn; the trace puts the case's name into a
    // failure message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = root() / "part";
        tv::test::writeFile(path, c.content);
        EXPECT_EQ(CReceiveDlg::IsHtmlFile(path.string()), c.html);
    }
    EXPECT_FALSE(CReceiveDlg::IsHtmlFile((root() / "missing").string()));
}

} // namespace
