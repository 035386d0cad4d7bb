/*
 * Runs the platform's dialog in its folder form, with the registry reader, style bits and spoken
 * cancel of CComFileDialog. Create builds the dialog once from the stored folder and owner;
 * DoModal runs it and keeps the chosen folder for GetPathName.
 */
#include "shared/ComFolderDialog.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "shared/ComFileDialog.h"

CComFolderDialog::CComFolderDialog(const char* initialDir, QWidget* owner)
        : m_initialDir(initialDir ? initialDir : ""), m_owner(owner)
{
    char dir[260];
    if (ReadTvcomfdDir(tv::reg::HKEY_CURRENT_USER, dir) || ReadTvcomfdDir(tv::reg::HKEY_LOCAL_MACHINE, dir))
        m_libraryDir = dir;
}

CComFolderDialog::~CComFolderDialog() = default;

void CComFolderDialog::Create()
{
    if (m_dialog)
        return;
    m_dialog = std::make_unique<tv::filedlg::FileDialog>(tv::filedlg::Kind::Folder, m_owner.data());
    m_dialog->setFolder(tv::os::toFsPath(m_initialDir));
}

int CComFolderDialog::SetWindowText(const char* text, int item)
{
    if (item != -1)
        return 0;
    Create();
    // A null text sets an empty caption.
    m_dialog->setText(tv::filedlg::Text::Caption, QString::fromStdString(tv::cp::toUtf8(text ? text : "")));
    return 1;
}

int CComFolderDialog::DoModal()
{
    Create();
    // Cleared before the run, so GetPathName does not return an earlier choice after a cancel or
    // failure.
    m_folder.clear();
    switch (m_dialog->run()) {
    case tv::filedlg::Result::Failed:
        return -1;
    case tv::filedlg::Result::Cancelled:
        if (m_style & CComFileDialog::kStyleSpeakOnCancel)
            CComFileDialog::SpeakCancel();
        return 2;
    case tv::filedlg::Result::Confirmed:
        break;
    }
    m_folder = tv::os::fromFsPath(m_dialog->chosen().front());
    // "/data" becomes "/data/", while the root "/" stays as it is, so callers can append a name
    // directly.
    if (m_folder.empty() || m_folder.back() != '/')
        m_folder += '/';
    return 1;
}

std::string CComFolderDialog::GetPathName() const { return m_folder; }

uint32_t CComFolderDialog::SetExtendedStyle(uint32_t style)
{
    Create();
    const uint32_t previous = m_style;
    // The whole style is replaced, so kStyleSpeakOnCancel can be switched off here, unlike in
    // CComFileDialog.
    m_style = style;
    return previous;
}
