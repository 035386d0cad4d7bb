#pragma once
// The file dialog of the system: open or save, one file or several, with replaceable labels, the
// system's own overwrite refusal and a caller's file check. Paths are code page 932 strings with '/'
// separators.
//
// The settings WinFileDlg (which dialog to show) and TvcomfdDir (the folder of an outside dialog
// module) are read, but every choice shows the same dialog (platform/filedlg); no module is loaded.

#include "platform/filedlg/FileDialog.h"
#include "platform/registry/Registry.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

// The TvcomfdDir value of "Software\QRW\System Global\Directories" under root into buffer (260 bytes,
// zeroed first); non-zero when the key and a non-empty value were found.
int ReadTvcomfdDir(tv::reg::HKEY root, char buffer[260]);

class CComFileDialog {
public:
    // A file check: non-zero when the file at path (code page 932; the second argument is 0) may
    // be chosen. A refused file keeps the dialog open.
    using FileCheck = int (*)(const char* path, int zero);

    // Extended style bits.
    static constexpr uint32_t kStyleMultiSelect = 0x001;
    static constexpr uint32_t kStyleCreatePrompt = 0x002;
    static constexpr uint32_t kStyleFileMustExist = 0x004;
    static constexpr uint32_t kStyleOverwritePrompt = 0x008;
    static constexpr uint32_t kStyleRefuseExisting = 0x010;
    static constexpr uint32_t kStyleSpeakOnCancel = 0x200;

    // filter: description and pattern pairs, each part followed by '|', the list ended by "||". A
    // default extension may start with '.'. owner null: the active window when the dialog runs.
    CComFileDialog(int open, const char* defExt, const char* fileName, const char* initialDir, const char* filter,
                   QWidget* owner);
    virtual ~CComFileDialog();
    CComFileDialog(const CComFileDialog&) = delete;
    CComFileDialog& operator=(const CComFileDialog&) = delete;

    // 1 confirmed, 2 cancelled, -1 when no dialog can run. The input method is closed while the
    // dialog runs and set back afterwards.
    int DoModal();
    int GetSelectedCount() const;
    // The index-th chosen path; empty when index is not below the count.
    std::string GetPathName(int index) const;
    // The file name with its extension of the index-th chosen path; empty when index is not below the
    // count.
    std::string GetFileName(int index) const;
    // The extension, with its dot, of the index-th chosen path; empty when it has none or index is
    // not below the count.
    std::string GetFileExt(int index) const;
    // The folder of the chosen files, ending with '/'; empty before a confirmed run.
    std::string GetFolderPath() const;
    // item -1 the caption, 1 the folder label, 3 the file-name label, 4 the file-type label, 5 the
    // OK button: 1 when set, 0 for another item.
    int SetWindowText(const char* text, int item);
    // Creates the dialog once; every operation that needs it calls this.
    void Create();

    // Non-zero when the user's WinFileDlg setting (else the machine's) is non-zero.
    static int IsWinFileDlg();

    // The extended style bits in effect; the set returns the previous bits. Setting clears the
    // create, must-exist and overwrite bits, then takes kStyleRefuseExisting, or else the create,
    // must-exist and overwrite bits, from style; kStyleMultiSelect and kStyleSpeakOnCancel are only
    // ever added.
    uint32_t GetExtendedStyle() const;
    uint32_t SetExtendedStyle(uint32_t style);
    // What a cancelled dialog with kStyleSpeakOnCancel says: "パス", then a wait of at most 1 second.
    static void SpeakCancel();
    // Stores the check run on every path the user confirms; 1.
    int SetFileCheck(FileCheck check);

private:
    // Whether the dialog may close on these paths; asks or warns in the dialog's name.
    bool accept(QWidget* dialog, const std::vector<std::filesystem::path>& paths);

    std::unique_ptr<tv::filedlg::FileDialog> m_dialog;
    std::string m_filter;
    int m_winMode = 0;
    int m_open = 0;
    std::string m_defExt; // without a leading '.'
    std::string m_fileName;
    std::string m_initialDir;
    std::string m_libraryDir; // TvcomfdDir as read; nothing is loaded from it
    QPointer<QWidget> m_owner;
    uint32_t m_flags = 0; // kStyleMultiSelect … kStyleOverwritePrompt
    int m_ownOverwriteCheck = 0;
    FileCheck m_fileCheck = nullptr;
    int m_speakOnCancel = 0;
    std::string m_folder; // after a confirmed run, ending with '/'
    std::vector<std::string> m_names;
};
