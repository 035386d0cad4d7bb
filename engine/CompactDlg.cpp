/*
 * Compacts a mail store, the database MBX.mdb and its text file MBX.mtx, behind a progress window.
 * Run closes the account's store, backs up both files, calls Rewrite, and puts both files back if
 * that fails. Rewrite first has CompactMailDatabase rebuild the database, then copies the mail
 * texts into a new data file and records their new positions in the rows. A second thread beeps
 * meanwhile as a sign of life. Both threads speak through one locked set of replaceable speech
 * functions.
 */
#include "engine/CompactDlg.h"

#include "engine/DaoCalls.h"
#include "engine/MailDatabase.h"
#include "engine/StoreFiles.h"
#include "engine/StoreSchema.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWindow>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using tv::cp::sj;

namespace {

// Guards the speech slot, which the heartbeat thread and the main thread both use. It is not
// recursive and is held during each call, so an installed speech function must not call
// SetCompactSpeech.
std::mutex& speechLock()
{
    static std::mutex lock;
    return lock;
}

CompactSpeech& speechSlot()
{
    static CompactSpeech speech;
    return speech;
}

// Each call goes to the installed service, else to the speech binding.
void speak(const std::string& text, int flags)
{
    std::lock_guard guard(speechLock());
    if (speechSlot().speak)
        speechSlot().speak(text, flags);
    else
        SpeakText(text.c_str(), 4, 1);
}

void stopSpeech()
{
    std::lock_guard guard(speechLock());
    if (speechSlot().stop)
        speechSlot().stop();
    else
        StopSpeech();
}

// Run keeps the returned value as the flags from before the call and passes it back in at the end.
long setModeFlags(long value)
{
    std::lock_guard guard(speechLock());
    if (speechSlot().setModeFlags)
        return speechSlot().setModeFlags(value);
    return long(SpeechSetStatus(kSpeechModeFlags, value, 0));
}

// Speech of the heartbeat thread: beep unless the screen reader is speaking.
void heartbeatBeep()
{
    std::lock_guard guard(speechLock());
    const CompactSpeech& s = speechSlot();
    bool speaking = s.isSpeaking ? s.isSpeaking() : SpeechGetVStatus() != 0;
    if (speaking)
        return;
    if (s.beep)
        s.beep(2, 10);
    else
        SpeechBeep(2, 10, 0);
}

// Looks at the owner's write bit alone; a file that cannot be examined, such as a missing one,
// counts as writable.
bool isReadOnlyFile(const std::string& path)
{
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

void clearReadOnly(const std::string& path)
{
    struct stat st {};
    std::string native = NativePath(path);
    if (::stat(native.c_str(), &st) == 0)
        ::chmod(native.c_str(), st.st_mode | S_IWUSR);
}

// The path with its extension replaced.
std::string withExtension(const std::string& path, const char* ext)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name, not to an extension: "/a.b/MBX" gets
    // the extension appended, while "/a/MBX.mdb" with ".$db" becomes "/a/MBX.$db".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

// Puts the backup back over the file unless they are already equal; true when the file is verified to
// equal its backup afterwards. A file that is unchanged is never replaced, so a store that another
// connection still holds open is left alone.
bool restoreFrom(const std::string& backup, const std::string& file)
{
    if (SameFileContents(backup, file))
        return true;
    // The copy is compared again after writing, so true means equal contents and not merely a copy
    // that reported success.
    return CopyFileDurable(backup, file) == 0 && SameFileContents(backup, file);
}

constexpr int kFileFailure = -11;

} // namespace

CompactSpeech SetCompactSpeech(CompactSpeech speech)
{
    std::lock_guard guard(speechLock());
    CompactSpeech previous = std::move(speechSlot());
    speechSlot() = std::move(speech);
    return previous;
}

// Builds the compacted database beside the old one under the extension .$$$ and swaps it in only
// after compaction succeeded. Any error before the swap leaves dbPath in place. The caller must
// have closed its own connections, since they would go on using the replaced file. A read-only
// database is refused before anything is touched.
int CompactMailDatabase(const std::string& dbPath)
{
    std::string target = withExtension(dbPath, ".$$$");
    std::string previous = withExtension(dbPath, ".$db");
    if (StoreFileExists(dbPath) && isReadOnlyFile(dbPath))
        return MDB_BADQUERY;
    clearReadOnly(target);
    clearReadOnly(previous);
    RemoveStoreFile(target);
    CDaoWorkspace ws;
    if (int rc = DaoOpenWorkspace(&ws, nullptr))
        return rc;
    // The result of the repair is not looked at; whether the database is usable shows in the
    // compaction that follows.
    DaoRepairDatabase(&ws, dbPath.c_str());
    int rc = DaoCompactDatabase(&ws, dbPath.c_str(), target.c_str());
    if (ws.IsOpen())
        DaoCloseWorkspace(&ws);
    if (rc != 0)
        return rc;
    // Keep the old file as MBX.$db and swap the new one in with one rename, so that MBX.mdb exists at
    // every moment.
    RemoveStoreFile(previous);
    // The hard link gives the old file a second name without copying it; the rename below then
    // takes only the first name away. The copy serves where a link cannot be made, for instance on
    // a file system without hard links.
    if (::link(NativePath(dbPath).c_str(), NativePath(previous).c_str()) != 0)
        CopyFileDurable(dbPath, previous);
    return RenameFileDurable(target, dbPath) == 0 ? 0 : DAO_ERROR;
}

// Runs until the flag becomes 0. It looks every 50 ms, so the join in Run is not held up for long,
// but it tries a beep only when more than 1000 ms have passed since the last try.
int CompactHeartbeatProc(std::atomic<int>* flag)
{
    // The lowest priority: only otherwise idle processor time.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    using Clock = std::chrono::steady_clock;
    auto noted = Clock::now();
    while (flag->load() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Clock::now() - noted > std::chrono::milliseconds(1000)) {
            heartbeatBeep();
            noted = Clock::now();
        }
    }
    return 0;
}

CCompactDlg::CCompactDlg(QWidget* mainWindow)
    : QDialog(nullptr), m_mainWindow(mainWindow), m_status(new QLabel(this)), m_progress(new QProgressBar(this))
{
    setWindowTitle(QString::fromUtf8("最適化"));
    m_status->setObjectName(QStringLiteral("1080"));
    m_progress->setObjectName(QStringLiteral("1103"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
}

void CCompactDlg::showStatus(const std::string& cp932)
{
    m_status->setText(QString::fromStdString(tv::cp::toUtf8(cp932)));
    m_status->setAccessibleName(m_status->text());
}

// Does the whole compaction on the calling thread and returns when the window is hidden again. The
// speech flags, the account's open state, the cursor and the main window's enabled state are
// changed here and put back at the end, so a new early return would have to undo them too.
int CCompactDlg::Run(CompactAccount& account)
{
    long previousFlags = setModeFlags(-1);
    if (m_mainWindow) {
        if (m_mainWindow->window()->windowHandle()) {
            // winId makes Qt create the native window; before that windowHandle would return null.
            winId();
            windowHandle()->setTransientParent(m_mainWindow->window()->windowHandle());
        }
        move(m_mainWindow->window()->geometry().center() - rect().center());
        m_mainWindow->setEnabled(false);
    }
    show();
    setEnabled(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    showStatus(sj("最適化の準備をしています しばらくお待ちください..."));
    speak(sj("最適化の準備をしています しばらくお待ちください"), 6);

    // The store is closed so that the files are not in use while they are copied and replaced; the
    // remembered state is set again at the end.
    int state = account.getState ? account.getState() : 0;
    if (account.setOpen)
        account.setOpen(0);

    std::atomic<int> flag{1};
    std::thread heartbeat(CompactHeartbeatProc, &flag);

    std::string folder = account.folder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string db = folder + "MBX.mdb", dataFile = folder + "MBX.mtx";
    const std::string dbBackup = folder + "$MDBBACK.K$", dataBackup = folder + "$MTXBACK.K$";
    int error = CopyFileDurable(db, dbBackup);
    // The second copy is tried even if the first failed, and the first error is the one kept.
    // Unless both succeed, Rewrite is not started and the originals stay untouched.
    if (int second = CopyFileDurable(dataFile, dataBackup); second != 0 && error == 0)
        error = second;
    bool keepBackups = false;
    if (error == 0) {
        error = Rewrite(folder);
        // Both files go back to their state before the compaction; the backups stay when that cannot
        // be verified, so nothing is lost.
        if (error != 0) {
            // Both files are put back, not only the one that failed: the positions stored in the
            // database fit one particular data file, so a mix of old and new would read wrong
            // texts.
            bool dbRestored = restoreFrom(dbBackup, db);
            bool dataRestored = restoreFrom(dataBackup, dataFile);
            keepBackups = !(dbRestored && dataRestored);
        }
    }
    if (!keepBackups) {
        RemoveStoreFile(dbBackup);
        RemoveStoreFile(dataBackup);
    }

    QApplication::restoreOverrideCursor();
    stopSpeech();
    QCoreApplication::processEvents();
    // The flag lives on this stack frame, so the thread must be stopped and joined before Run
    // returns.
    flag = 0;
    heartbeat.join();
    QCoreApplication::processEvents();

    if (error != 0) {
        std::string text = sj("最適化に失敗しました (") + std::to_string(error) + ")";
        showStatus(text);
        speak(text, 6);
    } else {
        speak(sj("最適化 おわり"), 6);
    }

    if (account.setOpen)
        account.setOpen(state);
    setModeFlags(previousFlags);
    if (m_mainWindow) {
        m_mainWindow->setEnabled(true);
        m_mainWindow->activateWindow();
    }
    hide();
    return 0;
}

// Returns 0 or the first error. The rows get their new positions one by one while the old data
// file is still in place, so after a failure midway the database and the data file no longer
// match. Run relies on its backups to repair that.
int CCompactDlg::Rewrite(const std::string& folder)
{
    const std::string db = folder + "MBX.mdb", dataFile = folder + "MBX.mtx", work = folder + "$CONSTMP.K$";
    if (int rc = CompactMailDatabase(db))
        return rc;
    // One connection walks the rows in table order, a second one rewrites them.
    CMailDatabase reader, writer;
    if (int rc = reader.Open(db, dataFile, 0))
        return rc;
    if (int rc = writer.Open(db, dataFile, 0))
        return rc;

    int fd = ::open(NativePath(work).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return kFileFailure;
    // Closes the work file on every way out of the function.
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    char header[kDataFileHeaderSize];
    std::memcpy(header, kDataFileMarker, 15);
    header[15] = 0x1A;
    if (!tv::os::writeAll(fd, header, sizeof header))
        return kFileFailure;
    // The position in the new file where the next block will start.
    int64_t end = kDataFileHeaderSize;

    int count = 0;
    const std::string all = "SELECT [" + store::MailTable() + "].* FROM [" + store::MailTable() + "] ";
    if (int rc = reader.OpenQuery(all, count, nullptr))
        return rc;
    speak(sj("最適化開始"), 6);
    m_progress->setRange(0, count);
    int shownPercent = -1;
    for (int i = 1; i <= count; ++i) {
        m_progress->setValue(i);
        // Widened to 64 bits so that the product cannot overflow. With 400 mails the numbers 1 to
        // 3 give 0 and number 4 gives 1, so the text changes once per percent. An empty table does
        // not enter the loop, so there is no division by zero.
        int percent = int(int64_t(i) * 100 / count);
        if (percent != shownPercent) {
            shownPercent = percent;
            showStatus(sj("最適化中．．．　") + std::to_string(percent) + sj("%完了"));
            // Holding Shift has the percentage spoken; otherwise the change of the status text
            // cuts off speech in progress.
            if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
                speak(std::to_string(percent) + sj("% 完了"), 6);
            else
                stopSpeech();
        }
        QCoreApplication::processEvents();

        MailRecord rec{};
        if (int rc = reader.GetMailAt(i, rec))
            return rc;
        // A row without text gets no block and is left as it is.
        if (rec.MailSize == 0)
            continue;
        char* block = nullptr;
        if (int rc = reader.ReadMailText(rec, &block))
            return rc;
        int32_t blockHeader[4] = {rec.MailSize, 0, 0, 0};
        bool written = tv::os::writeAll(fd, blockHeader, sizeof blockHeader) && tv::os::writeAll(fd, block, size_t(rec.MailSize));
        // Freed before the check, so that a failed write does not leak the block.
        FreeTextBlock(block);
        if (!written)
            return kFileFailure;
        // MailBase points at the text, behind the block header. The first mail, say of 100 bytes,
        // gets kDataFileHeaderSize + kBlockHeaderSize, and the next block starts 100 bytes after
        // that.
        rec.MailBase = int32_t(end + kBlockHeaderSize);
        end += kBlockHeaderSize + rec.MailSize;
        if (int rc = writer.UpdateMail(rec, nullptr, 0))
            return rc;
    }
    reader.Close();
    writer.Close();
    // The contents must be on disk before the rename, or a crash could leave the final name on an
    // incomplete file. Both connections are closed first, so neither still uses the old data file.
    if (::fsync(fd) != 0)
        return kFileFailure;
    // The new data file replaces the old one in one atomic rename.
    return RenameFileDurable(work, dataFile) == 0 ? 0 : kFileFailure;
}
