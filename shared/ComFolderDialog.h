#pragma once
// The folder dialog of the system. Paths are code page 932 strings with '/' separators.

#include "platform/filedlg/FileDialog.h"

#include <QPointer>

#include <cstdint>

#include <memory>
#include <string>

class QWidget;

class CComFolderDialog {
public:
    // owner null: the active window when the dialog runs.
    CComFolderDialog(const char* initialDir, QWidget* owner);
    virtual ~CComFolderDialog();
    CComFolderDialog(const CComFolderDialog&) = delete;
    CComFolderDialog& operator=(const CComFolderDialog&) = delete;

    // 1 confirmed, 2 cancelled, -1 when no dialog can run. The input method is closed while the
    // dialog runs and set back afterwards.
    int DoModal();
    // The chosen folder, ending with '/'; empty before a confirmed run.
    std::string GetPathName() const;
    // item -1 the caption: 1; 0 for another item.
    int SetWindowText(const char* text, int item);
    // Creates the dialog once; every operation that needs it calls this.
    void Create();
    // The extended style, in the bits of CComFileDialog: kStyleSpeakOnCancel says "パス" when the
    // dialog is cancelled; the other bits are kept as given. Returns the previous style.
    uint32_t GetExtendedStyle() const { return m_style; }
    uint32_t SetExtendedStyle(uint32_t style);

private:
    std::unique_ptr<tv::filedlg::FileDialog> m_dialog;
    std::string m_libraryDir; // TvcomfdDir as read; nothing is loaded from it
    std::string m_initialDir;
    QPointer<QWidget> m_owner;
    std::string m_folder;
    uint32_t m_style = 0;
};
