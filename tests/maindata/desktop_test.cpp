// The manual list and the default mail handler, against a temporary registry and XDG folders.

#include "main/DefaultMailer.h"
#include "main/ManualDlg.h"
#include "main/ManualList.h"
#include "platform/os/Paths.h"
#include "shared/RegistryAccess.h"
#include "shared/SpeechApi.h"
#include "tests/maindata/DialogDriver.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/TestEnv.h"

#include <QListWidget>

#include <QProcess>
#include <QThread>

#include <cstdlib>

using namespace tv::main;
namespace fs = std::filesystem;

namespace {

// Checks the manual list, the manual dialog and the mailto registration against real files, child
// processes and registry values. The code under test takes its folders and program names from the
// registry, so the manual tests store them with writeUserValue first. The editor is played by a
// shell script that writes its arguments to a record file; it runs as its own process, so the
// tests poll for that file before they compare it. The mail handler test follows one desktop entry
// from its text, through setDefaultMailer, to what currentMailtoHandler reports.
void writeUserValue(const char* key, const char* name, const std::string& value)
{
    CRegistryAccess reg;
    reg.SetKey(HKEY_CURRENT_USER, key);
    // The size counts the closing null, so "editor" goes in as 7 bytes. A failed assertion here
    // leaves just this helper; the calling test runs on.
    ASSERT_TRUE(reg.WriteValue(name, REG_SZ, value.c_str(), DWORD(value.size() + 1)));
}

class DesktopTest : public tv::test::TavrelTest {};

TEST_F(DesktopTest, ManualsAreTextFilesInAnyCaseInByteOrder)
{
    const fs::path folder = root() / "manual";
    for (const char* name : {"b.txt", "A.TXT", "c.Txt", "notes.md", ".txt"})
        tv::test::writeFile(folder / name, "x");
    fs::create_directories(folder / "d.txt");
    writeUserValue("Software\\QRW\\Tavrel\\Directories", "Manual", tv::os::fromFsPath(folder));
    ASSERT_EQ(manualFolder(), tv::os::fromFsPath(folder));
    std::vector<std::string> names, files;
    for (const ManualFile& m : listManuals(manualFolder())) {
        names.push_back(m.name);
        files.push_back(m.fileName);
    }
    // The names lose the extension, while fileName keeps it in its own case. notes.md, the bare
    // .txt and the folder d.txt must not appear.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(files, (std::vector<std::string>{"A.TXT", "b.txt", "c.Txt"}));
    EXPECT_TRUE(listManuals(tv::os::fromFsPath(root() / "none")).empty());
    EXPECT_TRUE(listManuals("").empty());
}

TEST_F(DesktopTest, ManualOpensInTheEditorWithAnArgumentList)
{
    const fs::path bin = root() / "quillo dir";
    const fs::path record = root() / "args.txt";
    // The script writes to a .tmp name and renames it when done, so the polling loop below cannot
    // see a half-written record.
    tv::test::writeFile(bin / "editor", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\nmv '" +
                                            record.string() + ".tmp' '" + record.string() + "'\n");
    fs::permissions(bin / "editor", fs::perms::owner_all);
    const char* key = "Software\\QRW\\Quillo\\Directories";
    writeUserValue(key, "ProductDir", tv::os::fromFsPath(bin));
    EXPECT_EQ(manualEditorProgram(), "") << "a folder without a program file is no editor";
    writeUserValue(key, "ProductFile", "editor");
    EXPECT_EQ(manualEditorProgram(), tv::os::fromFsPath(bin) + "\\editor");

    // A name a shell would act on reaches the editor as one plain argument.
    const fs::path manual = root() / "man $(touch pwned); x.txt";
    tv::test::writeFile(manual, "x");
    ASSERT_TRUE(openManual(nullptr, tv::os::fromFsPath(manual), "x"));
    for (int i = 0; i < 100 && !fs::exists(record); ++i)
        QThread::msleep(50);
    // One line per argument: a shell splitting the name at its blanks or acting on $( ) would
    // change what follows /ro.
    EXPECT_EQ(tv::test::readFile(record), "/endesc\n/ro\n" + manual.string() + "\n");
    EXPECT_FALSE(fs::exists(root() / "pwned"));
}

TEST_F(DesktopTest, ManualDialogOpensTheChosenManualAndStays)
{
    const fs::path folder = root() / "manual";
    for (const char* name : {"b.txt", "A.TXT"})
        tv::test::writeFile(folder / name, "x");
    const fs::path record = root() / "args.txt";
    // This script appends to the record, so a second launch would show up as extra lines.
    tv::test::writeFile(root() / "bin" / "editor", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
    fs::permissions(root() / "bin" / "editor", fs::perms::owner_all);
    writeUserValue("Software\\QRW\\Quillo\\Directories", "ProductDir", tv::os::fromFsPath(root() / "bin"));
    writeUserValue("Software\\QRW\\Quillo\\Directories", "ProductFile", "editor");

    LoadSpeechApi();
    CManualDlg empty;
    EXPECT_FALSE(empty.SetFolder(tv::os::fromFsPath(root() / "none")));
    CManualDlg dialog;
    ASSERT_TRUE(dialog.SetFolder(tv::os::fromFsPath(folder)));
    dialog.SetTitle("TavRel");
    std::vector<std::string> listed;
    bool stayed = false;
    // Set up before RunOpening, which does not return until the dialog is closed.
    onNextModal([&](QWidget* modal) {
        auto* list = qobject_cast<QListWidget*>(tv::ui::GetDescendantWindow(modal, CManualDlg::IDC_LIST));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i) {
            std::string text;
            dialog.GetItemText(CManualDlg::IDC_LIST, i, text);
            listed.push_back(text);
        }
        list->setCurrentRow(1);
        click(modal, tv::ui::IDOK);
        stayed = modal->isVisible();
        // Empties the log so that the check after the run sees just what closing with Cancel
        // speaks.
        tv::test::SpeechLog::clear();
        click(modal, tv::ui::IDCANCEL);
    });
    EXPECT_EQ(dialog.RunOpening(), tv::ui::IDCANCEL);
    EXPECT_EQ(listed, (std::vector<std::string>{"A", "b"}));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(tv::test::SpeechLog::texts(), std::vector<std::string>{"パス"});
    FreeSpeechApi();
    for (int i = 0; i < 100 && !fs::exists(record); ++i)
        QThread::msleep(50);
    // This script writes straight to the record, so the file can exist before its text is
    // complete; the pause lets it finish.
    QThread::msleep(100);
    EXPECT_EQ(tv::test::readFile(record), "/endesc\n/ro\n" + (folder / "b.txt").string() + "\n");
}

// XDG_DATA_DIRS points into the temporary root, so that entries installed on the machine do not
// decide which handler is found.
TEST_F(DesktopTest, DefaultMailerSetsTheHandlerAndIsThenDisabled)
{
    ::setenv("XDG_DATA_DIRS", (root() / "system").c_str(), 1);
    const fs::path program = root() / "100% ta vrel" / "tvmailwt";
    const std::string entry = composeDesktopEntry(program);
    // In an Exec line a percent sign starts a field code, so the one in the folder name must be
    // doubled, and the blanks need the quotes. %u stays single and outside them, to be replaced by
    // the link.
    EXPECT_NE(entry.find("\nExec=\"" + (root() / "100%% ta vrel" / "tvmailwt").string() + "\" /MAILTO:%u\n"),
              std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/mailto;\n"), std::string::npos);

    EXPECT_TRUE(defaultMailerCommandEnabled());
    ASSERT_TRUE(setDefaultMailer(program));
    EXPECT_EQ(tv::test::readFile(dataHome() / "applications" / kComposeDesktopFile), entry);
    EXPECT_EQ(currentMailtoHandler(), kComposeDesktopFile);
    EXPECT_NE(tv::test::readFile(configHome() / "mimeapps.list")
                  .find(std::string("x-scheme-handler/mailto=") + kComposeDesktopFile),
              std::string::npos);
    EXPECT_FALSE(defaultMailerCommandEnabled());

    // Another program takes the links over: the command is offered again.
    tv::test::writeFile(dataHome() / "applications" / "other.desktop",
                        "[Desktop Entry]\nType=Application\nName=o\nExec=true %u\n"
                        "MimeType=x-scheme-handler/mailto;\n");
    // Needs xdg-mime on the machine. The entry file is written first, so that the new default
    // names an entry that exists.
    ASSERT_EQ(QProcess::execute("xdg-mime", {"default", "other.desktop", "x-scheme-handler/mailto"}), 0);
    EXPECT_EQ(currentMailtoHandler(), "other.desktop");
    EXPECT_TRUE(defaultMailerCommandEnabled());
}

} // namespace
