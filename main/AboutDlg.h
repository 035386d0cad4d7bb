#pragma once
// The about dialog: the program's version line, and an OK button that speaks the version when it
// takes the focus.

#include "platform/os/Version.h"
#include "platform/ui/Dialog.h"

#include <string>

namespace tv::main {
// "Tavrel Version 1.31" (or "... Beta" when the fourth part is 1); spoken: "Tavrel バージョン 1.31"
// ("... ベータ") followed by 0xFE and "確認". Code page 932.
std::string VersionLine(const tv::os::FileVersion& version);
std::string SpokenVersion(const tv::os::FileVersion& version);
} // namespace tv::main

class CAboutDlg : public tv::ui::Dialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    void OnCancel() override;
};
