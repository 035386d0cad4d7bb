/*
 * Lets the user pick one of the ".skip" files of a folder or switch skipping off. DoModalEx keeps
 * the caller's values in members, fills the list and runs the dialog; OnInitDialog shows those
 * values. Both 設定 and 解除 end in Take with IDOK, and m_set tells the two apart when DoModalEx
 * writes the results back.
 */
#include "editor/VelSkipSetDlg.h"

#include "editor/EditPhrases.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"
#include "platform/ui/QtText.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }
using tv::ui::toQt;

} // namespace

CVelSkipSetDlg::CVelSkipSetDlg(const std::string& folder, QWidget* parent) : CBaseDialog(parent), m_folder(folder)
{
    setWindowTitle(u("読み飛ばし設定"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(u("読み飛ばし設定ファイル名"), this);
    m_list = new QListWidget(this);
    tv::ui::SetLabelFor(label, m_list);
    m_count = new QLabel(this);
    m_currentLabel = new QLabel(this);
    m_guideBox = new QCheckBox(u("読み飛ばす際に スキップ のガイド音声を出力する"), this);
    auto* note = new QLabel(u("※読み飛ばしを止めたい場合、「解除」を選択"), this);
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addWidget(m_count);
    layout->addWidget(m_currentLabel);
    layout->addWidget(m_guideBox);
    layout->addWidget(note);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(u("設定"), this);
    ok->setDefault(true);
    auto* release = new QPushButton(u("解除"), this);
    auto* cancel = new QPushButton(u("ｷｬﾝｾﾙ"), this);
    row->addWidget(ok);
    row->addWidget(release);
    row->addWidget(cancel);
    layout->addLayout(row);
    AddControl(IDC_SKIPLIST, m_list);
    AddControl(IDC_COUNT, m_count);
    AddControl(IDC_CURRENT, m_currentLabel);
    AddControl(IDC_GUIDE, m_guideBox);
    AddControl(tv::ui::IDOK, ok);
    AddControl(IDC_RELEASE, release);
    AddControl(tv::ui::IDCANCEL, cancel);
}

int CVelSkipSetDlg::DoModalEx(std::string& name, int* set, int* guide)
{
    m_current = name;
    m_set = set != nullptr && !name.empty() ? *set : 0;
    m_guide = guide != nullptr ? *guide : 0;
    // the skip files, in the order the file system gives them
    std::error_code ec;
    // With ec given, a folder that cannot be opened yields an empty range instead of an exception,
    // so it ends in the same warning as a folder without skip files.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec)) {
        const std::filesystem::path p = entry.path();
        // The comparison is exact: "a.b.skip" is listed as "a.b", while "A.SKIP" and a file named
        // just ".skip", which has no extension, are left out.
        if (entry.is_regular_file(ec) && p.extension() == ".skip")
            m_list->addItem(toQt(tv::os::fromFsPath(p.stem())));
    }
    if (m_list->count() == 0) {
        const std::string text = tv::cp::sj("設定ファイルがありません");
        const std::string title = tv::cp::sj("読み飛ばし設定");
        ShowMessageDlg(text.c_str(), title.c_str(), tv::ui::MB_OK | tv::ui::MB_ICONWARNING, 0);
        return tv::ui::IDCANCEL;
    }
    const int result = DoModal();
    if (result == tv::ui::IDOK) {
        if (set != nullptr)
            *set = m_set;
        if (guide != nullptr)
            *guide = m_guide;
        // After 解除 the caller's name stays as it was; only set tells that skipping is off.
        if (m_set == 1)
            name = m_chosen;
    }
    return result;
}

bool CVelSkipSetDlg::OnInitDialog()
{
    CBaseDialog::OnInitDialog();
    m_keyOperation.Attach(this, 1);
    m_count->setText(QStringLiteral("%1").arg(m_list->count()) + u("個"));
    // The first row is the fallback, so that a row is selected even when the current name no
    // longer has a file.
    m_list->setCurrentRow(0);
    if (!m_current.empty()) {
        const auto found = m_list->findItems(toQt(m_current), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!found.isEmpty())
            m_list->setCurrentItem(found.front());
    }
    // The label follows m_set and not the name: with set 0 and a name given, that name's row is
    // selected but the label shows 解除状態.
    m_currentLabel->setText(u("現在の設定：") + (m_set == 1 ? toQt(m_current) : u("解除状態")));
    m_guideBox->setChecked(m_guide != 0);
    m_list->setFocus();
    return false;
}

// Collects the controls' state before the dialog ends. The list shows Qt text, so the chosen name
// is turned back into the code page the caller uses. It is stored for 解除 too, but DoModalEx reads
// it only when m_set is 1.
void CVelSkipSetDlg::Take(int set)
{
    m_set = set;
    if (QListWidgetItem* item = m_list->currentItem())
        m_chosen = tv::cp::fromUtf8(item->text().toStdString());
    m_guide = m_guideBox->isChecked() ? 1 : 0;
    EndDialog(tv::ui::IDOK);
}

bool CVelSkipSetDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (id == IDC_RELEASE && code == tv::ui::BN_CLICKED) {
        Take(0);
        return true;
    }
    return CBaseDialog::OnCommand(id, code);
}

void CVelSkipSetDlg::OnOK() { Take(1); }

// Running speech is silenced before the word is spoken, and the wait comes before EndDialog, while
// the dialog is still open.
void CVelSkipSetDlg::OnCancel()
{
    tv::edit::say::SilenceSpeech();
    tv::edit::say::SayWord("パス");
    WaitWhileSpeaking(3);
    EndDialog(tv::ui::IDCANCEL);
}
