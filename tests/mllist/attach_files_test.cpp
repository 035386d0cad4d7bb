// Attachment files: saved under safe names inside the chosen folder, opened from private folders,
// risky names flagged, archives unpacked inside their target folder only.

#include "engine/core/MailData.h"
#include "mllist/core/AttachActions.h"
#include "mllist/core/AttachFiles.h"
#include "platform/archive/Unpack.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "tests/support/TestEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

// Bitwise CRC-32 as ZIP uses it: the register starts with all bits set, takes each byte lowest bit
// first and is inverted at the end. Empty data therefore gives 0, and "123456789" gives
// 0xCBF43926.
uint32_t crc32(std::string_view data)
{
    uint32_t crc = 0xFFFFFFFFu;
    // The bytes are read unsigned because a plain char of 0x80 or more would be sign-extended and
    // flip the upper 24 bits of the register.
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A stored (uncompressed) ZIP archive of the entries; names are written as given, flagged UTF-8 when
// asked; mode goes to the Unix attributes (a symbolic link with S_IFLNK).
struct ZipEntry {
    std::string name, data;
    bool utf8 = false;
    // Octal file type and permissions as in st_mode: 0100644 is a regular file, 0120777 a symbolic
    // link, whose data is then the link's target.
    uint32_t mode = 0100644;
    // Signed and 64 bits wide, so that -1 stays apart from every size a 32-bit header field can
    // state.
    int64_t declared = -1; // the uncompressed size the headers state; -1: the data's size
};
// Local headers with their data grow in out while the matching directory records grow in central.
// The directory is appended after the last entry, and the end record then tells a reader where it
// starts.
std::string makeZip(const std::vector<ZipEntry>& entries)
{
    std::string out, central;
    // Writes the low byte first whatever the host's byte order: 0x0314 becomes the bytes 14 03.
    // u32 builds on it, low half first.
    auto u16 = [](std::string& s, uint16_t v) { s.append({char(v & 0xFF), char(v >> 8)}); };
    auto u32 = [&](std::string& s, uint32_t v) {
        u16(s, uint16_t(v & 0xFFFF));
        u16(s, uint16_t(v >> 16));
    };
    for (const ZipEntry& e : entries) {
        // Must be taken before the local header is appended, since the directory points to the
        // header's first byte. After a first entry "a" of 4000 bytes the second one starts at 30 +
        // 1 + 4000 = 4031.
        const uint32_t offset = uint32_t(out.size());
        // Bit 11 of the flags marks the name as UTF-8. Without it the unpacker reads the name as
        // CP932, which ZipUnpacksInsideItsFolderOnly relies on.
        const uint16_t flags = e.utf8 ? 0x800 : 0;
        const uint32_t crc = crc32(e.data);
        // A declared size changes only the uncompressed size in both headers. The compressed size
        // stays the real one, so the next entry is still found.
        const uint32_t size = e.declared < 0 ? uint32_t(e.data.size()) : uint32_t(e.declared);
        u32(out, 0x04034b50);
        // Version 2.0, the flags, method 0 (stored), time 0 and the date 0x21, which is day 1 of
        // month 1 in 1980, the earliest a DOS date can hold.
        u16(out, 20), u16(out, flags), u16(out, 0), u16(out, 0), u16(out, 0x21);
        u32(out, crc), u32(out, uint32_t(e.data.size())), u32(out, size);
        u16(out, uint16_t(e.name.size())), u16(out, 0);
        out += e.name + e.data;
        u32(central, 0x02014b50);
        // The high byte 3 names Unix as the creating system; it tells a reader to look for a file
        // mode in the external attributes.
        u16(central, 0x0314), u16(central, 20), u16(central, flags), u16(central, 0), u16(central, 0);
        u16(central, 0x21);
        u32(central, crc), u32(central, uint32_t(e.data.size())), u32(central, size);
        u16(central, uint16_t(e.name.size())), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
        // The mode fills the upper 16 bits of the external attributes: 0120777 is 0xA1FF and
        // becomes 0xA1FF0000.
        u32(central, e.mode << 16), u32(central, offset);
        central += e.name;
    }
    // Read before the directory is appended, when the size of out is exactly the directory's
    // start.
    const uint32_t cdOffset = uint32_t(out.size());
    out += central;
    u32(out, 0x06054b50);
    u16(out, 0), u16(out, 0), u16(out, uint16_t(entries.size())), u16(out, uint16_t(entries.size()));
    u32(out, uint32_t(central.size())), u32(out, cdOffset), u16(out, 0);
    return out;
}

// Looks at the entry itself and not at a link's target. The file type bits are included, so
// callers mask with 0777 or 0111; a failed call is reported and gives 0.
mode_t modeOf(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

// Records the questions and answers yes to each.
class RecordingUi : public tv::AttachUi {
public:
    bool askOverwrite(const std::string& name) override
    {
        asked.push_back("overwrite " + name);
        // The answer is No until a test sets overwrite; the unpack question below always gets Yes.
        return overwrite;
    }
    void saveFailed(const std::string& name) override { asked.push_back("failed " + name); }
    bool askUnpack(const std::string& name, const std::string& folder) override
    {
        // Archive name and proposed folder go into one string, so a test checks both at once, as
        // in "unpack pack.zip pack_2".
        asked.push_back("unpack " + name + " " + folder);
        return true;
    }
    void unpackDone(bool ok) override { asked.push_back(ok ? "unpacked" : "unpack failed"); }
    bool openFile(const std::string& path) override
    {
        // Nothing is launched; the path is kept for the test, and true makes the caller take the
        // file for opened.
        opened.push_back(path);
        return true;
    }
    void speak(const std::string& text, bool) override { spoken.push_back(text); }

    bool overwrite = false;
    std::vector<std::string> asked, opened, spoken;
};

class AttachFiles : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        ::setenv("XDG_RUNTIME_DIR", (root() / "runtime").c_str(), 1);
        // The private folders for opened attachments are made below XDG_RUNTIME_DIR, so with this
        // setting they stay inside the test's own root.
        fs::create_directories(root() / "runtime");
        // One level below the root, so a name such as "../x.txt" that got out would land in the
        // root, where the tests look for it.
        folder = root() / "save";
        fs::create_directories(folder);
    }

    // A mail whose attachment list holds the entries (name, bytes) as they arrived.
    static void attach(CMailData& mail, const fs::path& scratch,
                       const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // A failed ASSERT in the loop leaves only this helper; the calling test goes on with a
        // shorter list, which its row count check can then catch.
        mail.AttachList = new CAttachInfoList;
        for (const auto& [name, data] : entries) {
            tv::test::writeFile(scratch, data);
            // The entry is added under a placeholder and renamed directly afterwards, so the list
            // holds exactly the bytes given, whatever Add does to a name. The scratch file is
            // rewritten for each entry.
            ASSERT_EQ(mail.AttachList->Add(scratch.string(), "x"), 0);
            mail.AttachList->GetAt(mail.AttachList->GetCount() - 1)->Name = name;
        }
    }

    fs::path folder;
};

} // namespace

TEST_F(AttachFiles, HostileNamesStayInTheFolder)
{
    // Both kinds of slash separate folders, and only the part behind the last one is kept, so all
    // four names end up as x.txt.
    for (const char* hostile : {"../x.txt", "/etc/x.txt", "..\\..\\x.txt", "a/../../x.txt"})
        EXPECT_EQ(tv::attachmentTargetPath(tv::os::fromFsPath(folder), hostile), tv::os::fromFsPath(folder) + "/x.txt")
            << hostile;
    // No usable file name is left in either case: ".." is a folder, and nothing follows the slash
    // of "../". The empty result means that there is no target.
    EXPECT_EQ(tv::attachmentTargetPath("/f", ".."), "");
    EXPECT_EQ(tv::attachmentTargetPath("/f", "../"), "");

    CMailData mail;
    attach(mail, root() / "scratch", {{"../x.txt", "hello"}, {sj("日本.txt"), "jp"}});
    RecordingUi ui;
    auto rows = tv::buildAttachRows(mail);
    // Two attachments give 2 * 2 + 1 rows: row 0 saves all, rows 1 and 2 save one each, rows 3 and
    // 4 open one each.
    ASSERT_EQ(rows.size(), 5u);
    rows[0].Selected = 1; // すべて保存
    // The result tells the kind of rows chosen and not a number of files: 1 for saving only, 2 as
    // soon as an open row is among them.
    EXPECT_EQ(tv::saveOrOpenChosen(rows, mail, tv::os::fromFsPath(folder), ui), 1);
    EXPECT_EQ(tv::test::readFile(folder / "x.txt"), "hello");
    EXPECT_EQ(tv::test::readFile(folder / tv::os::toFsPath(sj("日本.txt"))), "jp");
    EXPECT_FALSE(fs::exists(root() / "x.txt"));
    EXPECT_EQ(ui.spoken, std::vector<std::string>{sj("保存 終わり")});

    // Saving again asks before replacing; No skips the file and nothing counts as saved.
    for (auto& r : rows)
        r.Selected = 0;
    rows[2].Selected = 1;
    // Other bytes than the attachment's make a replacement visible: the file would read "jp" again
    // if the No were ignored.
    tv::test::writeFile(folder / tv::os::toFsPath(sj("日本.txt")), "mine");
    ui.spoken.clear();
    EXPECT_EQ(tv::saveOrOpenChosen(rows, mail, tv::os::fromFsPath(folder), ui), 1);
    EXPECT_EQ(ui.asked.back(), "overwrite " + sj("日本.txt"));
    EXPECT_EQ(tv::test::readFile(folder / tv::os::toFsPath(sj("日本.txt"))), "mine");
    EXPECT_TRUE(ui.spoken.empty());

    // A link planted under the name is never followed.
    fs::remove(folder / "x.txt");
    // The link's target does not exist, so a write that followed the link would create outside.txt
    // and give itself away.
    fs::create_symlink(root() / "outside.txt", folder / "x.txt");
    for (auto& r : rows)
        r.Selected = 0;
    rows[1].Selected = 1;
    // With Yes as the answer, a refusal can come only from the link and not from the overwrite
    // question.
    ui.overwrite = true;
    tv::saveOrOpenChosen(rows, mail, tv::os::fromFsPath(folder), ui);
    // The failure is reported with the name as it was received, not with the safe name used on
    // disk.
    EXPECT_EQ(ui.asked.back(), "failed ../x.txt");
    EXPECT_FALSE(fs::exists(root() / "outside.txt"));
}

// Received names that try to leave the folder, hide in it, break lists or overflow the disk's names.
std::vector<std::string> hostileNames()
{
    // 0x82 is a CP932 lead byte, but '/' cannot be a trail byte, so it still separates and
    // "lead.txt" remains. The long name has 304 bytes, and the four names ending in "zip" get a
    // real archive as their content.
    return {"...zip", "..zip", ".zip", "<x>", "a, b<x>.txt", "\x82/lead.txt", std::string(300, 'n') + ".zip", ""};
}

TEST_F(AttachFiles, HostileNamesFromATableAreSavedOpenedAndUnpackedInsideTheirFolder)
{
    // What an archive could replace or create outside its own new folder.
    tv::test::writeFile(root() / ".profile", "mine");
    tv::test::writeFile(folder / ".profile", "mine");
    // The archive holds entries of these same names, so unpacking straight into the save folder
    // would turn "mine" into "evil".
    tv::test::writeFile(folder / "x.txt", "mine");
    const std::string zip =
        makeZip({{".profile", "evil"}, {"x.txt", "evil"}, {".config/autostart/update.desktop", "evil"}});
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& name : hostileNames())
        entries.push_back({name, name.ends_with("zip") ? zip : "data"});
    CMailData mail;
    attach(mail, root() / "scratch", entries);
    RecordingUi ui;
    ui.overwrite = true;
    // Every row but the save-all one is chosen, so each of the eight attachments is both saved and
    // opened in a single call.
    auto rows = tv::buildAttachRows(mail);
    for (auto& row : rows)
        row.Selected = row.Kind != MlAttachRow::SaveAll;
    EXPECT_EQ(tv::saveOrOpenChosen(rows, mail, tv::os::fromFsPath(folder), ui), 2);

    // 251 characters and ".zip" make 255 bytes, the longest file name usual Linux file systems
    // accept; the 300 letters are cut while the extension is kept.
    const std::string longStem = std::string(251, 'n');
    const std::string longFolder = std::string(247, 'n'); // room left for a number
    EXPECT_EQ(tv::test::readFile(folder / "...zip"), zip);
    EXPECT_EQ(tv::test::readFile(folder / "..zip"), zip);
    EXPECT_EQ(tv::test::readFile(folder / ".zip"), zip);
    EXPECT_EQ(tv::test::readFile(folder / "<x>"), "data");
    EXPECT_EQ(tv::test::readFile(folder / "a, b<x>.txt"), "data");
    EXPECT_EQ(tv::test::readFile(folder / "lead.txt"), "data");
    EXPECT_EQ(tv::test::readFile(folder / (longStem + ".zip")), zip);
    // Each archive went into a new folder of its own; dots and empty stems are named "archive".
    EXPECT_THAT(ui.asked, ::testing::IsSupersetOf(std::vector<std::string>{
                              "unpack ...zip archive", "unpack ..zip archive_2", "unpack .zip archive_3",
                              "unpack " + longStem + ".zip " + longFolder, "failed "}));
    // c_str() keeps all elements of the braced list const char*, without which no common type
    // could be deduced for it.
    for (const std::string sub : {"archive", "archive_2", "archive_3", longFolder.c_str()}) {
        EXPECT_EQ(tv::test::readFile(folder / sub / ".profile"), "evil") << sub;
        EXPECT_TRUE(fs::exists(folder / sub / ".config/autostart/update.desktop")) << sub;
    }
    EXPECT_EQ(tv::test::readFile(root() / ".profile"), "mine");
    EXPECT_EQ(tv::test::readFile(folder / ".profile"), "mine");
    EXPECT_EQ(tv::test::readFile(folder / "x.txt"), "mine");
    EXPECT_FALSE(fs::exists(root() / ".config"));
    EXPECT_FALSE(fs::exists(folder / ".config"));

    // Opened copies sit each in a private folder of its own under the same safe names.
    ASSERT_EQ(ui.opened.size(), 7u); // the nameless one cannot be written
    const std::string privateRoot = tv::privateAttachmentRoot();
    for (const std::string& path : ui.opened) {
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(path.rfind(privateRoot, 0), 0u) << path;
        // The private root ends in a slash, so its parent_path drops just that slash. Each file
        // thus sits exactly one folder below the root.
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), fs::path(privateRoot).parent_path()) << path;
    }

    // An existing folder or link of the archive's name is never used.
    fs::create_symlink(root(), folder / "pack");
    tv::test::writeFile(folder / "pack.zip", zip);
    ui.asked.clear();
    // "pack" is a link to the root here; unpacking through it would overwrite the root's .profile,
    // so the next free name, pack_2, is proposed.
    tv::unpackSavedArchive("pack.zip", tv::os::fromFsPath(folder), ui);
    EXPECT_EQ(ui.asked.front(), "unpack pack.zip pack_2");
    EXPECT_EQ(tv::test::readFile(root() / ".profile"), "mine");
}

TEST_F(AttachFiles, OpenedAttachmentsArePrivate)
{
    CMailData mail;
    attach(mail, root() / "scratch", {{"run.sh", "#!/bin/sh\n"}, {"run.sh", "second"}});
    RecordingUi ui;
    auto rows = tv::buildAttachRows(mail);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3].Text, "run.sh" + sj("を開く"));
    // The warning only marks the row: a script is still opened when chosen, unlike the two kinds
    // of file in RiskyNames.
    EXPECT_EQ(rows[3].Warning, 1);
    rows[3].Selected = rows[4].Selected = 1;
    EXPECT_EQ(tv::saveOrOpenChosen(rows, mail, tv::os::fromFsPath(folder), ui), 2);
    ASSERT_EQ(ui.opened.size(), 2u);
    // Equal names must lead to different folders, or the second copy would replace the first while
    // it is open.
    EXPECT_NE(ui.opened[0], ui.opened[1]);
    const fs::path rootFolder = tv::os::toFsPath(tv::privateAttachmentRoot());
    EXPECT_EQ(rootFolder.parent_path().parent_path(), root() / "runtime" / "TavRel");
    EXPECT_EQ(modeOf(rootFolder.parent_path()) & 0777, 0700u);
    for (const std::string& path : ui.opened) {
        const fs::path p = tv::os::toFsPath(path);
        EXPECT_EQ(p.filename(), "run.sh");
        // Readable and writable for the owner only, and without an execute bit even though the
        // file is a script.
        EXPECT_EQ(modeOf(p) & 0777, 0600u);
        EXPECT_EQ(modeOf(p.parent_path()) & 0777, 0700u);
    }
    EXPECT_EQ(tv::test::readFile(tv::os::toFsPath(ui.opened[1])), "second");
    EXPECT_EQ(ui.spoken, std::vector<std::string>{sj("オープン 完了")});

    // An exclusive write never replaces what is there.
    EXPECT_EQ(tv::writeAttachmentFile(*mail.AttachList->GetAt(0), ui.opened[1], true), -4);
    tv::cleanPrivateAttachmentRoot();
    // is_empty throws for a missing path, so the root itself has to exist after the cleaning, with
    // nothing left in it.
    EXPECT_TRUE(fs::is_empty(tv::os::toFsPath(tv::privateAttachmentRoot())));
}

TEST_F(AttachFiles, RiskyNames)
{
    // Extensions are compared without regard to letter case, hence "a.EXE" and "j.TXM" among the
    // lower-case ones.
    for (const char* name :
         {"a.EXE", "b.htm", "c.desktop", "d.sh", "e.AppImage", "f.jar", "g.py", "h.pl", "i.doc", "j.TXM"})
        EXPECT_TRUE(tv::isRiskyAttachmentName(name)) << name;
    for (const char* name : {"a.txt", "b.jpg", "c.pdf", "noext"})
        EXPECT_FALSE(tv::isRiskyAttachmentName(name)) << name;

    // A mail text or a desktop entry is never handed to the desktop (its handler would act on it).
    CMailData mail;
    attach(mail, root() / "scratch",
           {{"auto.txm", "TO:a@x.jp\r\nAUTO:\r\n\r\nBody\r\n"}, {"run.Desktop", "[Desktop Entry]\nExec=x\n"}});
    RecordingUi ui;
    auto rows = tv::buildAttachRows(mail);
    rows[3].Selected = rows[4].Selected = 1;
    EXPECT_EQ(rows[3].Warning, 1);
    // Still 2, because open rows were chosen, although neither file is passed to openFile.
    EXPECT_EQ(tv::saveOrOpenChosen(rows, mail, tv::os::fromFsPath(folder), ui), 2);
    EXPECT_TRUE(ui.opened.empty());
    // Failures are gathered into one spoken sentence that starts with their number.
    EXPECT_EQ(ui.spoken, std::vector<std::string>{"2" + sj("個の添付ファイルをひらけませんでした")});
}

TEST_F(AttachFiles, ZipUnpacksInsideItsFolderOnly)
{
    // Two good names in different encodings, two paths leading out of the folder, a symbolic link
    // and an executable: the bad entries must be dropped without losing the others.
    const std::string zip = makeZip({
        {sj("資料/日本語.txt"), "cp932 name"},
        {"utf8-\xE6\x97\xA5.txt", "utf8 name", true},
        {"../evil.txt", "escape"},
        {"/tmp/abs-evil.txt", "absolute"},
        {"link", "/etc/passwd", false, 0120777},
        {"tool", "#!/bin/sh\n", false, 0100755},
    });
    tv::test::writeFile(folder / "pack.ZIP", zip);
    RecordingUi ui;
    tv::unpackSavedArchive("pack.ZIP", tv::os::fromFsPath(folder), ui);
    ASSERT_EQ(ui.asked.size(), 2u);
    EXPECT_EQ(ui.asked[0], "unpack pack.ZIP pack");
    // The outcome is a failure as soon as one entry is refused, yet the accepted entries stay on
    // disk, as the next checks show.
    EXPECT_EQ(ui.asked[1], "unpack failed"); // entries were refused
    const fs::path target = folder / "pack";
    EXPECT_EQ(tv::test::readFile(target / "資料" / "日本語.txt"), "cp932 name");
    EXPECT_EQ(tv::test::readFile(target / "utf8-日.txt"), "utf8 name");
    EXPECT_FALSE(fs::exists(folder / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/abs-evil.txt"));
    // symlink_status looks at the link itself; a plain exists(path) would follow it and answer for
    // /etc/passwd.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "link")));
    // The entry asks for 0755, but no execute bit is taken over from an archive.
    EXPECT_EQ(modeOf(target / "tool") & 0111, 0u);
}

TEST_F(AttachFiles, ArchiveLimits)
{
    tv::test::writeFile(folder / "big.zip", makeZip({{"a", std::string(4000, 'a')}, {"b", std::string(4000, 'b')}}));
    // The limits are total bytes, then number of files. The first 4000 bytes fit into 5000, the
    // second file would make 8000 and is refused, so one file is written.
    tv::archive::UnpackResult r = tv::archive::unpack(folder / "big.zip", folder / "big", {5000, 100});
    EXPECT_TRUE(r.LimitHit);
    EXPECT_EQ(r.Written, 1);
    EXPECT_FALSE(fs::exists(folder / "big" / "b"));
    // 8000 bytes are far below 1 MiB, so only the limit of one file can be hit here.
    r = tv::archive::unpack(folder / "big.zip", folder / "few", {1 << 20, 1});
    EXPECT_TRUE(r.LimitHit);
    r = tv::archive::unpack(folder / "missing.zip", folder / "none");
    EXPECT_TRUE(r.Failed);

    // A few bytes that declare 1.66 GB are refused before anything is written; a declared size under
    // the limit counts against it as the file's real length.
    tv::test::writeFile(folder / "sparse.zip", makeZip({{"huge", "tiny", false, 0100644, 1660000000}}));
    r = tv::archive::unpack(folder / "sparse.zip", folder / "sparse");
    EXPECT_TRUE(r.LimitHit);
    EXPECT_FALSE(fs::exists(folder / "sparse" / "huge"));
    tv::test::writeFile(folder / "declared.zip", makeZip({{"a", "tiny", false, 0100644, 4000}, {"b", "tiny"}}));
    // 4000 declared plus 4 is 4004, above the limit of 4002, while the 8 bytes really present
    // would have passed.
    r = tv::archive::unpack(folder / "declared.zip", folder / "declared", {4002, 100});
    EXPECT_TRUE(r.LimitHit);
    std::error_code ec;
    // On an error file_size returns the largest possible value, so a missing file fails this check
    // as well.
    EXPECT_LE(fs::file_size(folder / "declared" / "a", ec), 4000u);
    EXPECT_FALSE(fs::exists(folder / "declared" / "b"));
}
