// The compose tool's window-free parts: command lines and mailto links to compose requests, mail
// text files, the temporary body file.

#include "mailwt/core/MailtoText.h"
#include "mailwt/core/ToolRequest.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace tv::mailwt;
using tv::cp::sj;
using tv::test::readFile;
using tv::test::writeFile;
using namespace std::string_literals;

namespace {

class MailWtRequestTest : public tv::test::TavrelTest {
protected:
    fs::path temp() const { return root() / "runtime"; }
    std::vector<fs::path> tempFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(temp()))
            if (e.path().filename().string().starts_with("TvMailWt-"))
                files.push_back(e.path());
        return files;
    }
};

TEST(MailWtEscapes, DecodedOnceLeftToRight)
{
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"Hello%20World", "Hello World"},
        {"%3A%3a", "::"},
        {"%aB%AB%ab", "%aB\xAB\xAB"}, // mixed-case letters are no escape
        {"100%2541", "100%41"},       // a decoded "%" starts nothing
        {"a%00b", "a%00b"},           // no NUL in a C string
        {"%", "%"},
        {"%4", "%4"},
        {"%G1x%", "%G1x%"},
        {"Line1%0D%0ALine2", "Line1\r\nLine2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeUrlEscapes(c.in), c.out) << c.in;
}

TEST_F(MailWtRequestTest, CommandLinesAndLinksGiveTheRequestFields)
{
    const fs::path cwd = fs::current_path();
    writeFile(root() / "note.txt", "text");
    const struct {
        std::vector<std::string> args;
        ComposeText want;
    } cases[] = {
        {{"/MAILTO:abc?subject=Hello%20World&body=Line1%0D%0ALine2"},
         {"abc", "", "", "Hello World", "", "", "Line1\r\nLine2"}},
        // A desktop link; cc before the subject, names in any case, the scheme in any case.
        {{"MailTo:ito@x.jp?CC=a@x.jp&Subject=Hi&cc=b@x.jp&bcc=c@x.jp"},
         {"ito@x.jp", "a@x.jp,b@x.jp", "c@x.jp", "Hi", "", "", ""}},
        {{"/mailto:mailto:abc?subject=x"}, {"abc", "", "", "x", "", "", ""}},
        // Body before subject, separated by "&" then "?"; unknown fields are ignored.
        {{"/MAILTO:abc&body=b?foo=1&subject=s"}, {"abc", "", "", "s", "", "", "b"}},
        {{"/MAILTO:abc?subject=100%25&body=a%00b"}, {"abc", "", "", "100%", "", "", "a%00b"}},
        // Line breaks and control characters never reach the header fields; the body keeps them.
        {{"/MAILTO:abc%0D%0ABcc:%20evil@x?subject=Hi%0ABcc:evil@x%09&cc=d%0d%0a@x&body=a%0D%0Ab"},
         {"abcBcc: evil@x", "d@x", "", "HiBcc:evil@x", "", "", "a\r\nb"}},
        // UTF-8 links become code page 932; a legacy code page 932 link stays as it is.
        {{"/MAILTO:?subject=%E3%81%82&body=%82%A0"}, {"", "", "", sj("あ"), "", "", "\x82\xA0"}},
        // Following arguments join the link until an option comes; then a plain path is the body file.
        {{"/MAILTO:abc", "x/y", "/z"}, {"abc x/y /z", "", "", "", "", "", ""}},
        {{"/FILETXT:" + (root() / "note.txt").string()}, {"", "", "", "", "", (root() / "note.txt").string(), ""}},
        {{(root() / "note.txt").string()}, {"", "", "", "", "", (root() / "note.txt").string(), ""}},
        {{"file://" + root().string() + "/n%6Fte.txt"}, {"", "", "", "", "", (root() / "note.txt").string(), ""}},
        {{"file://localhost" + root().string() + "/note.txt"},
         {"", "", "", "", "", (root() / "note.txt").string(), ""}},
        {{"file://elsewhere/note.txt", "/NOSUCH:1", "sftp://host/note.txt"}, {}},
    };
    for (const auto& c : cases) {
        const ComposePlan plan = planCompose(parseCommandLine(c.args), temp());
        const ComposeText& r = plan.request;
        const std::string label = c.args.front();
        EXPECT_EQ(r.to, c.want.to) << label;
        EXPECT_EQ(r.cc, c.want.cc) << label;
        EXPECT_EQ(r.bcc, c.want.bcc) << label;
        EXPECT_EQ(r.subject, c.want.subject) << label;
        EXPECT_EQ(r.attachments, "") << label;
        EXPECT_EQ(r.bodyFile, c.want.bodyFile) << label;
        EXPECT_EQ(r.body, c.want.body) << label;
        EXPECT_EQ(plan.mode, ComposeMode::Tool) << label;
    }
    EXPECT_EQ(parseCommandLine({"/MAILTO:abc", "/RWND:1A2B", "note.txt", "/MEMTXT:1"}).bodyFile, cwd / "note.txt");
    // Arguments the file system refuses are no body file, never an abort.
    EXPECT_EQ(parseCommandLine({"/FILETXT:"}).bodyFile, fs::path());
    EXPECT_EQ(parseCommandLine({"/" + std::string(300, 'x')}).bodyFile, fs::path());
    EXPECT_EQ(planCompose(parseCommandLine({"/FILETXT:/" + std::string(300, 'x')}), temp()).problem,
              BodyFileProblem::Missing);
    EXPECT_TRUE(parseCommandLine({"/initial"}).initial);
    EXPECT_TRUE(parseCommandLine({"/RWND:12AB"}).callerWindow);
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(MailWtRequestTest, MailTextFileHeaderAndBody)
{
    const struct {
        const char* name;
        std::string bytes;
        ComposeText want; // bodyFile "*": the temporary file
        std::string body; // the temporary file's content
        ComposeMode mode;
    } cases[] = {
        {"auto.txm",
         "\r\nTO: abc\r\nsub:Hi\r\n\r\nAUTO:\r\n\r\n\r\nDear Ito,\r\n\r\nBye\r\n",
         {" abc", "", "", "Hi", "", "*", ""},
         "Dear Ito,\r\n\r\nBye\r\n",
         ComposeMode::ToolAutoQueue},
        // Attachments: never queued without the window's questions.
        {"files.TxM",
         "To:a@x\nFILE:" + std::string("/home/u/secret.txt") + "\nAUTO:\nbody",
         {"a@x", "", "", "", "/home/u/secret.txt", "*", ""},
         "body",
         ComposeMode::Tool},
        // The last value counts; NUL bytes are skipped; "AUTO:" with more text is passed over.
        {"twice.txm",
         "CC:a\r\nCC:b\r\n\0\0BCC:c\tx\r\nAUTO:yes\r\nhello"s,
         {"", "b", "cx", "", "", "*", ""},
         "hello",
         ComposeMode::Tool},
        // A header without a body; a header value runs to a NUL.
        {"empty.txm", "SUB:s\0tail\r\nAUTO:"s, {"", "", "", "s", "", "*", ""}, "tail\r\nAUTO:", ComposeMode::Tool},
        {"onlyauto.txm", "AUTO:", {"", "", "", "", "", "*", ""}, "", ComposeMode::ToolAutoQueue},
    };
    for (const auto& c : cases) {
        const fs::path file = root() / c.name;
        writeFile(file, c.bytes);
        ComposePlan plan = planCompose(parseCommandLine({file.string()}), temp());
        const ComposeText& r = plan.request;
        EXPECT_EQ(r.to, c.want.to) << c.name;
        EXPECT_EQ(r.cc, c.want.cc) << c.name;
        EXPECT_EQ(r.bcc, c.want.bcc) << c.name;
        EXPECT_EQ(r.subject, c.want.subject) << c.name;
        EXPECT_EQ(r.attachments, c.want.attachments) << c.name;
        EXPECT_EQ(r.body, "") << c.name;
        EXPECT_EQ(plan.mode, c.mode) << c.name;
        // The body alone, in a new user-only file of the private folder, gone with the plan.
        const fs::path body = plan.bodyFile.path();
        ASSERT_EQ(r.bodyFile, body.string()) << c.name;
        EXPECT_EQ(body.parent_path(), temp()) << c.name;
        EXPECT_EQ(readFile(body), c.body) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(body.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
        plan.bodyFile.remove();
        EXPECT_FALSE(fs::exists(body)) << c.name;
    }
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(MailWtRequestTest, FilesThatAreNoMailTextArePlainBodyFiles)
{
    // A first line of body text, another extension, a missing file.
    writeFile(root() / "body.txm", "Hello\r\nTO:abc\r\n");
    writeFile(root() / "head.txm.bak", "TO:abc\r\nbody");
    for (const fs::path& file : {root() / "body.txm", root() / "head.txm.bak"}) {
        const ComposePlan plan = planCompose(parseCommandLine({"/FILETXT:" + file.string()}), temp());
        EXPECT_EQ(plan.request.bodyFile, file.string());
        EXPECT_EQ(plan.request.to, "");
        EXPECT_TRUE(plan.bodyFile.path().empty());
        EXPECT_EQ(plan.problem, BodyFileProblem::None);
    }
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(MailWtRequestTest, OnlyRegularBodyFilesWithinTheLimitAreReadAndOddNamesGoAsACopy)
{
    // Names code page 932 cannot carry (or where a backslash would become a separator) go as a copy.
    for (const char* name : {"caf\xC3\xA9.txt", "a\\b.txt", "m\xC3\xA9.txm"}) {
        writeFile(root() / name, "Body text\r\n");
        const ComposePlan plan = planCompose(parseCommandLine({(root() / name).string()}), temp());
        EXPECT_EQ(plan.problem, BodyFileProblem::None) << name;
        ASSERT_FALSE(plan.bodyFile.path().empty()) << name;
        EXPECT_EQ(tv::os::toFsPath(plan.request.bodyFile), plan.bodyFile.path()) << name;
        EXPECT_EQ(readFile(plan.bodyFile.path()), "Body text\r\n") << name;
    }
    EXPECT_TRUE(tempFiles().empty());
    // A FIFO, a device, a file past the limit, a missing file: refused before any read, and said.
    const fs::path fifo = root() / "pipe.txm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = root() / "big.txt";
    writeFile(big, "");
    fs::resize_file(big, kMaxBodyFileBytes + 1);
    const struct {
        fs::path file;
        BodyFileProblem problem;
    } refused[] = {{fifo, BodyFileProblem::NotRegular},
                   {"/dev/zero", BodyFileProblem::NotRegular},
                   {big, BodyFileProblem::TooLarge},
                   {root() / "missing.txm", BodyFileProblem::Missing}};
    for (const auto& c : refused) {
        const ComposePlan plan = planCompose(parseCommandLine({"/FILETXT:" + c.file.string()}), temp());
        EXPECT_EQ(plan.problem, c.problem) << c.file;
        EXPECT_EQ(plan.request.bodyFile, "") << c.file;
        EXPECT_EQ(plan.request.body, "") << c.file;
        EXPECT_FALSE(bodyFileProblemText(c.problem).empty());
    }
    EXPECT_TRUE(tempFiles().empty());
}

TEST_F(MailWtRequestTest, BodyGoesAsTextWhenNoTemporaryFileCanBeWritten)
{
    writeFile(root() / "m.txm", "TO:abc\r\nBody\r\n");
    const ComposePlan plan = planCompose(parseCommandLine({(root() / "m.txm").string()}), root() / "no-such-folder");
    EXPECT_EQ(plan.request.to, "abc");
    EXPECT_EQ(plan.request.bodyFile, "");
    EXPECT_EQ(plan.request.body, "Body\r\n");
}

} // namespace
