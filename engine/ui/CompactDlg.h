#pragma once
// The compaction window: runs tv::compactStore for one account while a small dialog shows and speaks
// the progress and a low-priority thread beeps once a second so that the user hears the engine is at
// work.

#include <QDialog>

#include <atomic>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;

// The speech services the compaction uses. Calls are serialised, so the heartbeat thread may use them
// while the dialog speaks. Unset members use the speech binding (speak: SpeakText with mode 4).
struct CompactSpeech {
    std::function<void(const std::string& cp932, int flags)> speak; // the engine's spoken notifier
    std::function<void()> stop;
    std::function<bool()> isSpeaking;
    std::function<void(int kind, int length)> beep;
    std::function<long(long)> setModeFlags; // the screen reader's mode flags; returns the previous value
};
// Installs the speech services; returns the previous ones.
CompactSpeech SetCompactSpeech(CompactSpeech speech);

// The account whose store is compacted: its folder (with a trailing separator) and its database state,
// which is closed during the compaction and restored afterwards.
struct CompactAccount {
    std::string folder;
    std::function<int()> getState;
    std::function<void(int)> setOpen;
};

// Body of the heartbeat thread: beeps once a second while nothing is spoken, until *flag is 0.
int CompactHeartbeatProc(std::atomic<int>* flag);

class CCompactDlg : public QDialog {
public:
    explicit CCompactDlg(QWidget* mainWindow = nullptr);

    // Runs the whole compaction with its dialog, speech and messages; 0.
    virtual int Run(CompactAccount& account);

    void reject() override {} // neither Escape nor closing ends the dialog

private:
    void showStatus(const std::string& cp932);

    QWidget* m_mainWindow;
    QLabel* m_status;
    QProgressBar* m_progress;
};
