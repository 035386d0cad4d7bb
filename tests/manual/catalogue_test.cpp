/*
 * Checks how manual categories are found in the registry, how the files of a folder are listed and
 * named, and how a manual is opened in the editor or loaded as text. The catalogue tests write a
 * machine registry file or user values first and then call loadCatalogue, which has to see the
 * current state on each call. Folder and file name from the listing are joined by fullPath, whose
 * result goes to loadManual or openManual. The last tests cover loading limits and the conversion
 * between positions in LF and CR LF text.
 */
#include "manual/Catalogue.h"
#include "manual/ManualText.h"
#include "tests/manual/ManualFixture.h"

#include <QTest>

#include <filesystem>

using namespace tv::manual;
namespace fs = std::filesystem;
using namespace Qt::StringLiterals;

namespace {

class CatalogueTest : public tv::test::ManualTest {};

QStringList captions(const Catalogue& cat)
{
    QStringList out;
    for (const Category& c : cat.categories)
        out << c.caption;
    return out;
}

// Finds the nth category with this caption, counted from 0. The count goes down only on a matching
// caption, since && skips the decrement otherwise: with nth 1 the first ZORU lowers it to 0 and
// the second is returned.
QString folderOf(const Catalogue& cat, const QString& caption, int nth = 0)
{
    for (const Category& c : cat.categories) {
        if (c.caption == caption && nth-- == 0)
            return c.folder;
    }
    // A visible marker, so that a missing category cannot pass for one with an empty folder.
    return QStringLiteral("<none>");
}

TEST_F(CatalogueTest, CategoriesFromMachineThenUserValues)
{
    // ZORU has both manual and manual6 and so gives two categories. FENDRO's value reads as empty
    // and gives none.
    setMachineFile("[Software\\QRW\\Voxspell\\Directories]\n\"manual\"=sz:\"/m/vox\"\n"
                   "[Software\\QRW\\Voxspell\\Default]\n\"model\"=dword:00000000\n"
                   "[Software\\QRW\\ZORU\\Directories]\n\"manual\"=sz:\"/m/zoru\"\n\"manual6\"=sz:\"/m/zoru6\"\n"
                   "[Software\\QRW\\NORLEX5\\Directories]\n\"manual\"=sz:\"/m/machine\"\n"
                   "[Software\\QRW\\orb\\Directories]\n\"manual\"=sz:\"/m/orb\"\n"
                   "[Software\\QRW\\Orb\\Default]\n\"ProductType\"=sz:\"1\"\n"
                   "[Software\\QRW\\FENDRO\\Directories]\n\"manual\"=hex(1):2f,78\n" // no NUL: empty
                   "[Software\\QRW\\System Global\\Directories]\n\"ProductDir\"=sz:\"/prog\"\n");
    // Key and value name differ in case from the machine's entry but mean the same one, so NORLEX5
    // must appear once and not twice.
    setUserString("Software\\QRW\\norlex5\\directories", "Manual", "/m/user");
    setUserString("Software\\QRW\\QUILLO\\Directories", "manual", "/m/quillo");
    setUserString("Software\\QRW\\Quillo\\Directories", "ProductDir", "/opt/quillo");

    const Catalogue cat = loadCatalogue();
    // The whole list is compared, so order and repeated captions count too. TAVREL and the other
    // manuals appear although no product key in the file names them.
    EXPECT_EQ(captions(cat), (QStringList{u"Vox-Spell"_s, u"ZORU"_s, u"ZORU"_s, u"NORLEX5"_s, u"TAVREL"_s, u"Pellis"_s,
                                          u"QUILLO Ⅱ"_s, u"その他のマニュアル"_s}));
    EXPECT_EQ(folderOf(cat, u"ZORU"_s, 1), u"/m/zoru6"_s);
    EXPECT_EQ(folderOf(cat, u"NORLEX5"_s), u"/m/machine"_s); // the machine's value wins
    EXPECT_EQ(folderOf(cat, u"QUILLO Ⅱ"_s), u"/m/quillo"_s); // found under the user only
    EXPECT_EQ(folderOf(cat, u"TAVREL"_s), q(product() / "manual"));
    // System Global has no Manual value here, so the folder is derived from ProductDir: /prog
    // gives /prog/マニュアル.
    EXPECT_EQ(cat.otherManualsFolder, u"/prog/マニュアル"_s);
    EXPECT_EQ(folderOf(cat, u"その他のマニュアル"_s), cat.otherManualsFolder);
    // Built from the ProductDir stored under the user: /opt/quillo and the program name quillo.
    EXPECT_EQ(cat.editorPath, u"/opt/quillo/quillo"_s);
}

TEST_F(CatalogueTest, OtherManualsFolderValue)
{
    struct Case {
        const char* manual;
        const char* productDir;
        QString expected;
    } cases[] = {
        {"/docs/manuals", "/prog", u"/docs/manuals"_s},
        {nullptr, "/prog/", u"/prog/マニュアル"_s},
        {nullptr, nullptr, u"/マニュアル"_s},
    };
    // A Manual value is taken as it stands. Otherwise the folder name is appended to ProductDir
    // without doubling a slash at its end, and with neither value it hangs off the root.
    for (const Case& c : cases) {
        std::string file = "[Software\\QRW\\System Global\\Directories]\n";
        if (c.manual)
            file += std::string("\"Manual\"=sz:\"") + c.manual + "\"\n";
        if (c.productDir)
            file += std::string("\"ProductDir\"=sz:\"") + c.productDir + "\"\n";
        setMachineFile(file);
        EXPECT_EQ(loadCatalogue().otherManualsFolder, c.expected) << (c.manual ? c.manual : "-");
    }
}

// The results are those of cutting .TXT once and then .txt once. So a.txt.TXT loses both endings,
// while a.TXT.txt loses the last one alone, and mixed case such as .Txt stays.
TEST(TxtCut, OnlyExactSpellingsAreCut)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a.TXT", "a"}, {"a.txt", "a"}, {"a.txt.TXT", "a"}, {"a.TXT.txt", "a.TXT"}, {"a.Txt", "a.Txt"}, {"a", "a"},
    };
    for (const auto& [name, display] : cases)
        EXPECT_EQ(txtCut(QString::fromUtf8(name)), QString::fromUtf8(display)) << name;
}

TEST_F(CatalogueTest, ManualFilesOfAFolder)
{
    const fs::path dir = root() / "manuals";
    // The last entry creates a folder called sub.txt, which must not be listed as a manual despite
    // its ending.
    for (const char* name : {"b.txt", "a.TXT", "c.doc", "sub.txt/x"})
        tv::test::writeFile(dir / name, "x");
    const auto files = listManuals(q(dir));
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 2u);
    // Written as b, then a, but listed by name. fileName keeps the ending for opening, display
    // drops it.
    EXPECT_EQ((*files)[0].fileName, u"a.TXT"_s);
    EXPECT_EQ((*files)[0].display, u"a"_s);
    EXPECT_EQ((*files)[1].display, u"b"_s);
    EXPECT_EQ(fullPath(q(dir), (*files)[1].fileName), q(dir / "b.txt"));
    EXPECT_EQ(fullPath(q(dir) + '/', u"b.txt"_s), q(dir / "b.txt"));

    // A folder that cannot be listed gives no value, while an existing empty one gives a list of
    // size 0; callers can tell the two apart.
    EXPECT_FALSE(listManuals(q(root() / "missing")));
    fs::create_directories(root() / "empty");
    EXPECT_EQ(listManuals(q(root() / "empty"))->size(), 0u);
}

TEST_F(CatalogueTest, TheProductFolderShipsTavrelsOwnManuals)
{
    // The built product folder, as the installation lays it out: its manuals are Tavrel's category.
    ASSERT_FALSE(builtProduct().empty());
    ::setenv("TAVREL_PRODUCT_DIR", builtProduct().c_str(), 1);
    const Catalogue cat = loadCatalogue();
    const QString folder = folderOf(cat, u"TAVREL"_s);
    EXPECT_EQ(folder, q(builtProduct() / "manual"));
    const auto files = listManuals(folder);
    ASSERT_TRUE(files);
    QStringList names;
    for (const auto& f : *files) {
        names << f.display;
        const ManualLoad load = loadManual(fullPath(folder, f.fileName));
        EXPECT_EQ(load.result, ManualLoad::Result::Text) << f.display.toStdString();
        // U+FFFD is what decoding puts in place of bytes it cannot read, so its absence shows that
        // the encoding was recognised.
        EXPECT_FALSE(load.text.contains(QChar(0xFFFD))) << f.display.toStdString();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{u"タヴレル キー一覧"_s, u"タヴレル 使い方"_s}));
}

TEST_F(CatalogueTest, EditorGetsTheManualAsOneArgument)
{
    const fs::path editor = root() / "quillo";
    const fs::path out = root() / "args.out";
    tv::test::writeFile(editor, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.string() +
                                    ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" + out.string() + "\"\n");
    fs::permissions(editor, fs::perms::owner_all);
    // A name that a command line would split or run.
    const QString manual = q(root()) + u"/a \"b\"; touch pwned $(id).txt"_s;

    ASSERT_TRUE(openManual(q(editor), manual));
    // openManual does not wait for the editor to finish, hence the polling.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(out); }, 5000));
    // Two switches come first, then the path as one line with its quotes, blanks and semicolon
    // unchanged.
    EXPECT_EQ(tv::test::readFile(out), "/ro\n/endesc\n" + manual.toStdString() + "\n");
    EXPECT_FALSE(fs::exists(root() / "pwned"));

    EXPECT_FALSE(openManual(q(editor), q(root() / "a.doc"))); // no manual: nothing started
}

TEST(ManualText, LoadsUtf8OrCodePage932AndRefusesLargeFiles)
{
    // The process ID keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("tavrel-manual-" + std::to_string(::getpid()));
    tv::test::writeFile(dir / "utf8.txt", "一行目\r\n二行目");
    tv::test::writeFile(dir / "sjis.txt", tv::cp::sj("一行目\r\n二行目"));
    // The limit itself is already refused: kMaxManualBytes - 1 is the largest size that loads.
    tv::test::writeFile(dir / "max.txt", std::string(kMaxManualBytes - 1, 'x'));
    tv::test::writeFile(dir / "big.txt", std::string(kMaxManualBytes, 'x'));
    for (const char* name : {"utf8.txt", "sjis.txt"}) {
        const ManualLoad load = loadManual(QString::fromStdString((dir / name).string()));
        EXPECT_EQ(load.result, ManualLoad::Result::Text) << name;
        // Both encodings must give the same text, with CR LF reduced to LF.
        EXPECT_EQ(load.text, u"一行目\n二行目"_s) << name;
    }
    EXPECT_EQ(loadManual(QString::fromStdString((dir / "max.txt").string())).result, ManualLoad::Result::Text);
    EXPECT_EQ(loadManual(QString::fromStdString((dir / "big.txt").string())).result, ManualLoad::Result::TooLarge);
    EXPECT_EQ(loadManual(QString::fromStdString((dir / "none.txt").string())).result, ManualLoad::Result::Unreadable);
    fs::remove_all(dir);
}

TEST(ManualText, PositionsAndFirstLines)
{
    const QString crlf = toCrLf(u"ab\ncd\n\ne"_s);
    ASSERT_EQ(crlf, u"ab\r\ncd\r\n\r\ne"_s);
    // {reader index, plain position}; 3 lies between CR and LF.
    const std::pair<int, int> positions[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}, {8, 6}, {10, 7}, {11, 8}};
    // The plain position is the index less the line feeds before it. At 8 there are two, at 3 and
    // 7, which gives 6; at 3 there is none yet, so 3 and 4 both give 3.
    for (const auto& [index, plain] : positions)
        EXPECT_EQ(toPlainPos(crlf, index), plain) << index;
    // Exact in this direction alone: since two reader indexes can share a plain position, going
    // from index to plain and back may move the index.
    for (int plain = 0; plain <= 8; ++plain)
        EXPECT_EQ(toPlainPos(crlf, toCrLfPos(crlf, plain)), plain) << plain;

    // The first line is closed with CR even when no second one follows, and an empty first line
    // counts as a line. An empty text stays empty.
    const std::pair<QString, QString> lines[] = {
        {u"一\r\n二\r\n三"_s, u"一\r二"_s},
        {u"一"_s, u"一\r"_s},
        {u"\r\n二"_s, u"\r二"_s},
        {QString(), QString()},
    };
    for (const auto& [text, spoken] : lines)
        EXPECT_EQ(firstTwoLines(text), spoken) << text.toStdString();
}

} // namespace
