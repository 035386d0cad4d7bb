/*
 * Builds the version texts and the about dialog that shows and speaks them. VersionLine fills the
 * label in OnInitDialog, which then moves the focus to the OK button. That focus change reaches
 * CVersionButton, which speaks SpokenVersion, so the version is heard again each time the button
 * regains the focus.
 */
#include "main/AboutDlg.h"

#include "main/SpokenCancel.h"
#include "platform/codepage/CodePage.h"
#include "shared/SpeechApi.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

using namespace tv::ui;
using tv::cp::sj;

namespace tv::main {

namespace {
// "major.minor" with two digits of minor.
std::string number(const tv::os::FileVersion& v)
{
    // Keeps the minor part to two digits without a sign: 5 gives "05" and 131 gives "31".
    const int minor = std::abs(v.minor) % 100;
    return std::to_string(v.major) + "." + (minor < 10 ? "0" : "") + std::to_string(minor);
}
} // namespace

std::string VersionLine(const tv::os::FileVersion& version)
{
    return "Tavrel Version " + number(version) + (version.build == 1 ? " Beta" : "");
}

std::string SpokenVersion(const tv::os::FileVersion& version)
{
    return "Tavrel " + sj("バージョン ") + number(version) + (version.build == 1 ? sj(" ベータ") : "") + "\xFE" +
           sj("確認");
}

} // namespace tv::main

namespace {

class CVersionButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        QPushButton::focusInEvent(event);
        // The setting is switched on only around this announcement. The value it had before is
        // kept and put back afterwards, so other controls find the speech setting unchanged.
        const intptr_t previous = SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, 1);
        StopSpeech();
        SpeakText(tv::main::SpokenVersion(tv::os::productVersion()).c_str(), 4, 1);
        SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, previous);
    }
};

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : Dialog(parent)
{
    setWindowTitle(QString::fromStdString(tv::cp::toUtf8(sj("TavRelのバージョン情報"))));
    auto* layout = new QVBoxLayout(this);
    auto* line = new QLabel(this);
    auto* ok = new CVersionButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    layout->addWidget(line);
    layout->addWidget(ok);
    AddControl(1007, line);
    AddControl(IDOK, ok);
}

bool CAboutDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    static_cast<QLabel*>(GetDlgItem(1007))
        ->setText(QString::fromStdString(tv::main::VersionLine(tv::os::productVersion())));
    GetDlgItem(IDOK)->setFocus();
    return false;
}

void CAboutDlg::OnCancel() { OnCancelSpoken(*this); }
