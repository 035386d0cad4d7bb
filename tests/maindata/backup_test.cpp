// Backup and restore of the data folder: the log's bytes, a restore after changes, damaged and
// hostile logs, and the refusals that protect the data.

#include "main/Backup.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "tests/support/TestEnv.h"

#include <QProcess>

#include <cstring>
#include <fstream>
#include <algorithm>
#include <map>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tv::main;
namespace fs = std::filesystem;

namespace {

using Tree = std::map<std::string, std::string>;

// Maps each regular file's relative path to its bytes. Empty folders leave no entry, so comparing
// two trees says nothing about them. The iterator does not descend into linked folders, but a link
// to a regular file is followed and counts as a file with its target's content.
Tree readTree(const fs::path& folder)
{
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            tree[entry.path().lexically_relative(folder).string()] = tv::test::readFile(entry.path());
    }
    return tree;
}

// Lays out a small data folder and an empty backup folder as separate branches under the test
// root, so neither contains the other. The five files cover nesting, a name outside ASCII and a
// length of zero; @MBX/2 is an empty folder.
class BackupTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        data = root() / "home" / "TavRel";
        target = root() / "usb" / "backup";
        tv::test::writeFile(data / "PmxCont.ini", "[Option]\r\nZoomNo=2\r\n");
        tv::test::writeFile(data / "@MBX" / "1" / "MBX.mdb", std::string(5000, 'm'));
        tv::test::writeFile(data / "@MBX" / "1" / "MBX.mtx", "VELMLDATAVER1.0\x1a");
        tv::test::writeFile(data / "@MBX" / "1" / "受信.log", "log");
        tv::test::writeFile(data / "empty.dat", "");
        fs::create_directories(data / "@MBX" / "2");
        fs::create_directories(target);
    }

    std::string cp(const fs::path& p) const { return tv::os::fromFsPath(p); }

    // For tests that expect no refused name: the name runBackup may hand back is dropped here.
    // Tests that check it call runBackup themselves.
    BackupResult backup()
    {
        std::string bad;
        return runBackup(cp(data), cp(target), bad);
    }

    fs::path logPath() const { return target / kBackupLogName; }

    // Rewrites the log with these records (each path given raw, 264 bytes at most).
    void writeLog(const std::vector<std::string>& paths, uint32_t count)
    {
        // The start time reads 2024-03-09 08:07:06; the third number is the day of the week. The
        // count is passed separately from the paths, so a header can claim more records than
        // follow it.
        std::string log = encodeBackupHeader({2024, 3, 0, 9, 8, 7, 6, 0}, count);
        for (const std::string& path : paths) {
            // Zero filling ends a shorter path with a NUL and leaves the times and size at zero. A
            // path of the full 264 bytes leaves no room for that NUL, which is how the "no
            // terminator" case is made.
            std::string record(kBackupRecordSize, '\0');
            std::memcpy(record.data(), path.data(), std::min(path.size(), kBackupPathSize));
            log += record;
        }
        tv::test::writeFile(logPath(), log);
    }

    fs::path data;
    fs::path target;
};

TEST_F(BackupTest, BackupWritesTheLogAndCopiesEveryFile)
{
    ASSERT_EQ(backup(), BackupResult::Ok);
    std::string log = tv::test::readFile(logPath());
    // A 44-byte header and one 288-byte record per file: 44 + 1440 = 1484 bytes. The empty file
    // gets a record, the empty folder @MBX/2 does not.
    ASSERT_EQ(log.size(), 44u + 288u * 5);
    // The length is given because the literal holds NUL bytes that would otherwise end the string
    // early. The text takes 18 bytes, 0x1a is byte 18 and the version is byte 19.
    EXPECT_EQ(log.substr(0, 22), std::string("TavRel Backup data\x1a\x01\0\0", 22));
    // The record count is a 32-bit little-endian number at offset 40, so five files read as 5, 0,
    // 0, 0.
    EXPECT_EQ(static_cast<unsigned char>(log[40]), 5);
    EXPECT_EQ(log.substr(41, 3), std::string(3, '\0'));
    // One record of a nested file: backslash separators, code page 932, times and size.
    const std::string want = tv::cp::sj("@MBX\\1\\受信.log");
    size_t at = log.find(want);
    ASSERT_NE(at, std::string::npos);
    // A find can hit anywhere, so this shows that the path sits at the very start of a record.
    ASSERT_EQ((at - 44) % 288, 0u);
    EXPECT_EQ(log[at + want.size()], '\0');
    struct stat st {};
    ASSERT_EQ(::stat((data / "@MBX" / "1" / "受信.log").c_str(), &st), 0);
    uint64_t writeTime = 0;
    // Within a record the path fills bytes 0 to 263 and the write time starts at 264. It is copied
    // out because the offset need not be aligned for a 64-bit read.
    std::memcpy(&writeTime, log.data() + at + 264, 8);
    EXPECT_EQ(writeTime, fileTimeFromUnix(st.st_mtime));
    // The low byte of the file size, at offset 284 of the record; "log" is 3 bytes long.
    EXPECT_EQ(static_cast<unsigned char>(log[at + 284]), 3);

    Tree copied = readTree(target);
    // The log exists only on the backup side, so it has to go before the two trees can match.
    copied.erase(kBackupLogName);
    EXPECT_EQ(copied, readTree(data));
    BackupInfo info;
    ASSERT_EQ(validateBackup(cp(target), info), BackupStatus::Valid);
    EXPECT_EQ(info.records.size(), 5u);
    EXPECT_EQ(info.start.wYear >= 2024, true);
    // Free space can be asked for a folder that does not exist yet, even when its parent is
    // missing too.
    EXPECT_GE(freeBytes(cp(target / "not" / "yet")), 1u);
    // The need is the file contents plus the log: 5039 bytes of files, 1440 of records and 44 of
    // header, 6523 in all.
    EXPECT_EQ(backupNeed(cp(data)), 5000u + 16 + 3 + 20 + 0 + 288 * 5 + 44);
}

TEST_F(BackupTest, RestoreBringsBackTheDataAndLeavesNoSetAsideFolder)
{
    // Taken before the changes below. The final comparison then covers three things at once: the
    // edited file is back, the added one is gone and the deleted one has returned.
    Tree before = readTree(data);
    ASSERT_EQ(backup(), BackupResult::Ok);
    tv::test::writeFile(data / "PmxCont.ini", "changed");
    tv::test::writeFile(data / "new.txt", "new");
    fs::remove(data / "empty.dat");
    // A set-aside name already taken is passed over and kept.
    tv::test::writeFile(data.parent_path() / "BK$0000" / "keep", "keep");

    BackupInfo info;
    ASSERT_EQ(validateBackup(cp(target), info), BackupStatus::Valid);
    std::string aside;
    ASSERT_EQ(runRestore(cp(data), cp(target), info, aside), RestoreResult::Ok);
    EXPECT_EQ(aside, cp(data.parent_path() / "BK$0001"));
    Tree after = readTree(data);
    // Erasing a missing key does nothing, so the comparison holds whether or not the restore
    // brings the log along.
    after.erase(kBackupLogName);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(data.parent_path() / "BK$0001"));
    EXPECT_EQ(tv::test::readFile(data.parent_path() / "BK$0000" / "keep"), "keep");
}

TEST_F(BackupTest, FailedRestoreRollsBack)
{
    ASSERT_EQ(backup(), BackupResult::Ok);
    tv::test::writeFile(data / "PmxCont.ini", "current");
    // A rollback must return the data as it was just before the restore, with the edited ini, and
    // not the state held in the backup.
    Tree current = readTree(data);
    BackupInfo info;
    ASSERT_EQ(validateBackup(cp(target), info), BackupStatus::Valid);
    fs::remove(target / "@MBX" / "1" / "MBX.mtx"); // gone between the check and the copy
    std::string aside;
    EXPECT_EQ(runRestore(cp(data), cp(target), info, aside), RestoreResult::RolledBack);
    EXPECT_EQ(readTree(data), current);
    EXPECT_FALSE(fs::exists(aside));
}

TEST_F(BackupTest, DamagedOrHostileLogsAreRefused)
{
    ASSERT_EQ(backup(), BackupResult::Ok);
    tv::test::writeFile(target / "ok.txt", "x");
    // This file really exists one level above the backup folder, so the parent walks lead to
    // something. Their refusal therefore cannot come from a missing file.
    tv::test::writeFile(root() / "usb" / "evil", "outside");
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        uint32_t count;
        BackupStatus want;
    } cases[] = {
        {"valid", {"ok.txt"}, 1, BackupStatus::Valid},
        {"parent walk", {"..\\evil"}, 1, BackupStatus::Damaged},
        {"parent walk with slash", {"a/../../evil"}, 1, BackupStatus::Damaged},
        {"rooted", {"\\etc\\passwd"}, 1, BackupStatus::Damaged},
        {"drive", {"C:\\ok.txt"}, 1, BackupStatus::Damaged},
        {"no terminator", {std::string(264, 'a')}, 1, BackupStatus::Damaged},
        {"count beyond the file", {"ok.txt"}, 0xFFFFFFFFu, BackupStatus::Damaged},
        {"count wraps in 32 bits", {"ok.txt"}, 0x0E38E38Fu, BackupStatus::Damaged},
        {"listed file missing", {"gone.txt"}, 1, BackupStatus::Damaged},
    };
    // The wrapping count is chosen for its product: 0x0E38E38F * 288 = 68719476960, which is 224
    // in 32 bits. That would seem to fit the 288 bytes of records present, so the size has to be
    // worked out in a wider type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeLog(c.paths, c.count);
        BackupInfo info;
        EXPECT_EQ(validateBackup(cp(target), info), c.want);
    }
    // The log left by the last case lists a missing file and would count as damaged. With version
    // byte 19 set to 2 the answer is OtherVersion, so the version is judged before the records.
    std::string log = tv::test::readFile(logPath());
    log[19] = 2;
    tv::test::writeFile(logPath(), log);
    BackupInfo info;
    EXPECT_EQ(validateBackup(cp(target), info), BackupStatus::OtherVersion);
    // One byte short of the 44-byte header. The version byte is still 2, yet the answer is
    // Damaged, so the length is checked first.
    tv::test::writeFile(logPath(), log.substr(0, 43));
    EXPECT_EQ(validateBackup(cp(target), info), BackupStatus::Damaged);
    fs::remove(logPath());
    EXPECT_EQ(validateBackup(cp(target), info), BackupStatus::NoLog);
}

TEST_F(BackupTest, BackupRefusesUnsafeTargetsAndNamesWithoutCodePageForm)
{
    Tree before = readTree(data);
    std::string bad;
    // The target is refused when it is the data folder itself, when it is a folder below it that
    // does not exist yet, and when a trailing backslash or a "." part makes the two spellings
    // differ.
    EXPECT_EQ(runBackup(cp(data), cp(data), bad), BackupResult::TargetInsideData);
    EXPECT_EQ(runBackup(cp(data), cp(data / "@MBX" / "sub"), bad), BackupResult::TargetInsideData);
    EXPECT_EQ(runBackup(cp(data) + "\\", cp(data / "." / "x"), bad), BackupResult::TargetInsideData);
    EXPECT_EQ(runBackup(cp(root() / "none"), cp(target), bad), BackupResult::NoDataFolder);
    EXPECT_EQ(readTree(data), before);

    // The character is outside code page 932, in which the log stores its paths, so no record
    // could name this file.
    tv::test::writeFile(data / "@MBX" / "mail\xF0\x9F\x98\x80.txt", "emoji");
    EXPECT_EQ(runBackup(cp(data), cp(target), bad), BackupResult::BadName);
    // The refused name comes back in UTF-8 with forward slashes, unlike the paths in the log.
    EXPECT_EQ(bad, "@MBX/mail\xF0\x9F\x98\x80.txt");
    EXPECT_FALSE(fs::exists(logPath()));
}

TEST_F(BackupTest, LinkedFoldersAreBackedUpAsFoldersAndLinkLoopsEnd)
{
    // The mail store lives elsewhere and the data folder links to it; a link back up must not loop.
    const fs::path elsewhere = root() / "disk2" / "MBX";
    fs::create_directories(elsewhere.parent_path());
    // The rename needs the parent folder made above, and the old place must be free before the
    // link can take its name.
    fs::rename(data / "@MBX", elsewhere);
    fs::create_directory_symlink(elsewhere, data / "@MBX");
    fs::create_directory_symlink(data, elsewhere / "1" / "up");
    fs::create_symlink(data / "PmxCont.ini", data / "linked.ini");
    fs::create_symlink(root() / "nowhere", data / "dangling");
    // An age of two days makes a kept write time differ from the time of the copy itself.
    fs::last_write_time(elsewhere / "1" / "MBX.mdb", fs::file_time_type::clock::now() - std::chrono::hours(48));

    ASSERT_EQ(backup(), BackupResult::Ok);
    // symlink_status looks at the entry itself, so this fails if the backup holds a link in place
    // of a real folder.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target / "@MBX")));
    EXPECT_EQ(tv::test::readFile(target / "@MBX" / "1" / "MBX.mdb"), std::string(5000, 'm'));
    EXPECT_EQ(fs::last_write_time(target / "@MBX" / "1" / "MBX.mdb"), fs::last_write_time(elsewhere / "1" / "MBX.mdb"));
    EXPECT_EQ(tv::test::readFile(target / "linked.ini"), "[Option]\r\nZoomNo=2\r\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "@MBX" / "1" / "up")));

    BackupInfo info;
    ASSERT_EQ(validateBackup(cp(target), info), BackupStatus::Valid);
    EXPECT_EQ(info.records.size(), 6u); // three files of the store, the ini, its link and the empty file
    std::string aside;
    ASSERT_EQ(runRestore(cp(data), cp(target), info, aside), RestoreResult::Ok);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(data / "@MBX" / "1")));
    EXPECT_EQ(tv::test::readFile(data / "@MBX" / "1" / "受信.log"), "log");
    EXPECT_EQ(tv::test::readFile(elsewhere / "1" / "受信.log"), "log"); // the linked store is left alone
}

TEST_F(BackupTest, LinksIntoTheTargetAndSpecialFilesAreLeftOutAndNamed)
{
    // A link to the target (and one into it) would copy the backup into itself; a pipe, a socket
    // and a link to a device cannot be copied. All are left out, the special files named.
    tv::test::writeFile(target / "old" / "x.txt", "old");
    // Three ways into the backup folder: a link to its root, one to a folder below it and one to a
    // single file.
    fs::create_directory_symlink(target, data / "toTarget");
    fs::create_directory_symlink(target / "old", data / "@MBX" / "intoTarget");
    fs::create_symlink(target / "old" / "x.txt", data / "fileInTarget");
    // Opening a pipe for reading waits until a writer appears, so a backup that tried to read it
    // would hang here.
    ASSERT_EQ(::mkfifo((data / "@MBX" / "1" / "pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (data / "sock").string();
    // The strict comparison leaves room for the closing NUL. A test root with a long path fails
    // here instead of overrunning the address in the copy below.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    // Binding creates the socket's entry in the data folder; it stays there after the descriptor
    // is closed.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/dev/null", data / "device");

    std::string bad;
    std::vector<std::string> skipped;
    ASSERT_EQ(runBackup(cp(data), cp(target), bad, &skipped), BackupResult::Ok);
    ::close(sock);
    // Folder iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(skipped.begin(), skipped.end());
    // Left-out special files do not turn the result into a failure. The three links into the
    // backup folder are left out without being named.
    EXPECT_EQ(skipped, (std::vector<std::string>{"@MBX\\1\\pipe", "device", "sock"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "toTarget")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "@MBX" / "intoTarget")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target / "fileInTarget")));
    BackupInfo info;
    ASSERT_EQ(validateBackup(cp(target), info), BackupStatus::Valid);
    EXPECT_EQ(info.records.size(), 5u);
    Tree copied = readTree(target);
    copied.erase(kBackupLogName);
    copied.erase("old/x.txt");
    Tree original = readTree(data);
    // readTree follows this file link and would list it, while the folder links, pipe, socket and
    // device do not show up as regular files.
    original.erase("fileInTarget");
    EXPECT_EQ(copied, original);
}

TEST_F(BackupTest, RestoreNeverFollowsALinkOutOfTheBackupFolder)
{
    ASSERT_EQ(backup(), BackupResult::Ok);
    tv::test::writeFile(root() / "secret" / "PmxCont.ini", "secret");
    tv::test::writeFile(root() / "secret" / "1" / "MBX.mtx", "secret");
    // Checked while the backup is still intact and passed to both restores below. They then meet
    // the links themselves, without relying on a fresh validation to stop them.
    BackupInfo valid;
    ASSERT_EQ(validateBackup(cp(target), valid), BackupStatus::Valid);

    // A listed file, and then a listed folder, replaced by a link to the same name outside.
    fs::remove(target / "PmxCont.ini");
    fs::create_symlink(root() / "secret" / "PmxCont.ini", target / "PmxCont.ini");
    BackupInfo info;
    EXPECT_EQ(validateBackup(cp(target), info), BackupStatus::Damaged);
    std::string aside;
    EXPECT_EQ(runRestore(cp(data), cp(target), valid, aside), RestoreResult::RolledBack);
    EXPECT_EQ(tv::test::readFile(data / "PmxCont.ini"), "[Option]\r\nZoomNo=2\r\n");

    fs::remove(target / "PmxCont.ini");
    // The real file goes back first, so the linked folder is the only thing wrong in the second
    // half.
    tv::test::writeFile(target / "PmxCont.ini", "[Option]\r\nZoomNo=2\r\n");
    fs::remove_all(target / "@MBX" / "1");
    fs::create_directory_symlink(root() / "secret" / "1", target / "@MBX" / "1");
    EXPECT_EQ(validateBackup(cp(target), info), BackupStatus::Damaged);
    EXPECT_EQ(runRestore(cp(data), cp(target), valid, aside), RestoreResult::RolledBack);
    EXPECT_EQ(tv::test::readFile(data / "@MBX" / "1" / "MBX.mtx"), "VELMLDATAVER1.0\x1a");
}

namespace {

// The process's resident set: its peak and now, in kilobytes.
std::pair<long, long> residentKb()
{
    // Lines look like "VmRSS:    1234 kB". Past the 6-character label, stol skips the blanks and
    // stops at the unit. A line that is missing leaves its value at 0.
    std::ifstream in("/proc/self/status");
    long peak = 0, now = 0;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            peak = std::stol(line.substr(6));
        else if (line.rfind("VmRSS:", 0) == 0)
            now = std::stol(line.substr(6));
    }
    return {peak, now};
}

} // namespace

TEST_F(BackupTest, AFileLargerThanTheProcessMayHoldIsBackedUpAndRestoredInPieces)
{
    // 192 MiB is three times the permitted growth of 64 MiB, so holding the whole file in memory
    // at once cannot pass.
    constexpr off_t kSize = off_t(192) << 20;
    constexpr long kLimitKb = 64 * 1024; // the growth the copy may cause
    {
        const int fd = ::open((data / "@MBX" / "1" / "big.mdb").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "head", 4, 0), 4);
        // Writing at the far end leaves a hole that reads as zeros, so the file has its full
        // length with little written to disk. The two marks later show that both ends arrived at
        // the right offsets.
        ASSERT_EQ(::pwrite(fd, "tail", 4, kSize - 4), 4);
        ::close(fd);
    }
    // The memory cap and the restarted peak then affect only the child. It reports through its
    // exit code, because a failed expectation there would not reach the parent's results.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        // Without the sanitizer's own reservations the address space itself can be capped.
        const long vmKb = [] {
            std::ifstream in("/proc/self/status");
            std::string line;
            while (std::getline(in, line)) {
                if (line.rfind("VmSize:", 0) == 0)
                    return std::stol(line.substr(7));
            }
            return 0L;
        }();
        // The cap is today's address space plus 64 MiB, in bytes, so an allocation beyond it fails
        // instead of merely being measured.
        const rlimit limit{rlim_t(vmKb + kLimitKb) * 1024, rlim_t(vmKb + kLimitKb) * 1024};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        std::ofstream("/proc/self/clear_refs") << "5"; // restart the peak at the current size
        const long before = residentKb().second;
        std::string bad;
        bool ok = runBackup(cp(data), cp(target), bad) == BackupResult::Ok;
        BackupInfo info;
        std::string aside;
        ok = ok && validateBackup(cp(target), info) == BackupStatus::Valid &&
             runRestore(cp(data), cp(target), info, aside) == RestoreResult::Ok;
        // Peak minus the size at the start, so a buffer that has already been freed still counts.
        const long grown = residentKb().first - before;
        ::_exit(!ok ? 2 : grown > kLimitKb ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the copy failed, 3: it held more than the limit";
    EXPECT_EQ(fs::file_size(data / "@MBX" / "1" / "big.mdb"), uintmax_t(kSize));
    std::ifstream in(data / "@MBX" / "1" / "big.mdb", std::ios::binary);
    char head[4], tail[4];
    in.read(head, 4);
    in.seekg(kSize - 4);
    in.read(tail, 4);
    EXPECT_EQ(std::string(head, 4), "head");
    EXPECT_EQ(std::string(tail, 4), "tail");
}

TEST(ProcessCheck, SeesAnotherProcessOfTheSameConfiguration)
{
    // The process id in the folder and program names keeps parallel test runs from seeing each
    // other's probe.
    const fs::path dir = fs::temp_directory_path() / ("tvbk-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string name = "tvbk-probe-" + std::to_string(::getpid());
    // A copy of sleep under its own name gives a harmless process that can be looked up by that
    // name.
    fs::copy_file("/bin/sleep", dir / name, fs::copy_options::overwrite_existing);
    EXPECT_FALSE(otherProgramRunning({name}));
    // A process with another configuration folder works on other data.
    QProcess elsewhere;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", "/nonexistent/other");
    elsewhere.setProcessEnvironment(environment);
    elsewhere.start(QString::fromStdString((dir / name).string()), {"30"});
    // The lookup must not run before the process exists, or finding nothing would prove nothing.
    ASSERT_TRUE(elsewhere.waitForStarted(5000));
    EXPECT_FALSE(otherProgramRunning({name}));
    // Ended and waited for, so that the positive check below can only be met by the second
    // process.
    elsewhere.kill();
    elsewhere.waitForFinished(5000);
    QProcess probe;
    // Started with the environment inherited from the test, hence the same configuration folder;
    // that is the one difference from the process above.
    probe.start(QString::fromStdString((dir / name).string()), {"30"});
    ASSERT_TRUE(probe.waitForStarted(5000));
    EXPECT_TRUE(otherProgramRunning({name}));
    probe.kill();
    probe.waitForFinished(5000);
    fs::remove_all(dir);
}

} // namespace
