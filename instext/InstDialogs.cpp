#include "instext/InstDialogs.h"

#include "instext/InstSystem.h"
#include "instext/TableDialog.h"
#include "instext/TextCopy.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <mutex>

using namespace tv::ui;
using tv::cp::sj;
namespace fs = std::filesystem;

namespace tv::inst {
namespace {

QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

// A window that is never shown: the host and parent of one dialog.
class HostWindow : public QWidget, public MessageTarget {
public:
    using Handler = std::function<LRESULT(UINT, WPARAM, LPARAM, bool&)>;
    HostWindow(const char* title, QWidget* owner) : QWidget(owner, owner ? Qt::Widget : Qt::Window)
    {
        setWindowTitle(qs(title));
        setAttribute(Qt::WA_DontShowOnScreen);
    }
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        if (m_handler)
            return m_handler(message, wParam, lParam, handled);
        handled = false;
        return 0;
    }

private:
    Handler m_handler;
};

QPushButton* addButton(Dialog& d, QBoxLayout* row, int id, const char* caption, bool isDefault = false)
{
    auto* b = new QPushButton(qs(caption), &d);
    b->setDefault(isDefault);
    d.AddControl(id, b);
    row->addWidget(b);
    return b;
}

QBoxLayout* stepButtons(Dialog& d, QVBoxLayout* page, bool back)
{
    auto* row = new QHBoxLayout;
    if (back)
        addButton(d, row, IDC_BACK, "前の作業へ戻る");
    addButton(d, row, IDOK, "次の作業へ進む", true);
    addButton(d, row, IDCANCEL, "ｲﾝｽﾄｰﾙの中止");
    page->addLayout(row);
    return row;
}

void makeDestFolder(Dialog& d)
{
    d.setWindowTitle(qs("ｲﾝｽﾄｰﾙ先の選択"));
    auto* page = new QVBoxLayout(&d);
    auto* label = new QLabel(qs("ｲﾝｽﾄｰﾙ先(&D):"), &d);
    auto* edit = new QLineEdit(&d);
    d.AddControl(IDC_DESTPATH, edit);
    SetLabelFor(label, edit);
    page->addWidget(label);
    page->addWidget(edit);
    stepButtons(d, page, true);
}

void makeNewFolder(Dialog& d)
{
    d.setWindowTitle(qs("新しいﾌｫﾙﾀﾞの確認"));
    auto* page = new QVBoxLayout(&d);
    auto* question = new QLabel(&d);
    SetDlgCtrlID(question, IDC_QUESTION);
    page->addWidget(question);
    auto* row = new QHBoxLayout;
    addButton(d, row, IDOK, "はい", true);
    addButton(d, row, IDCANCEL, "いいえ");
    page->addLayout(row);
}

void makeProgramSelect(Dialog& d)
{
    d.setWindowTitle(qs("ｲﾝｽﾄｰﾙﾌﾟﾛｸﾞﾗﾑの選択"));
    auto* page = new QVBoxLayout(&d);
    const std::pair<int, const char*> boxes[] = {
        {1001, "Vox-Spell"}, {1002, "ZORU"}, {1003, "QUILLO"}, {1004, "ｱｸｾｻﾘｰ"}, {1005, "Tindra 97"}};
    for (const auto& [id, caption] : boxes) {
        auto* box = new QCheckBox(qs(caption), &d);
        d.AddControl(id, box);
        page->addWidget(box);
    }
    stepButtons(d, page, true);
}

void makeRadios(Dialog& d, const char* title, std::initializer_list<std::pair<int, const char*>> radios, bool buttons)
{
    d.setWindowTitle(qs(title));
    auto* page = new QVBoxLayout(&d);
    for (const auto& [id, caption] : radios) {
        auto* radio = new QRadioButton(qs(caption), &d);
        d.AddControl(id, radio);
        page->addWidget(radio);
    }
    if (buttons) {
        auto* row = new QHBoxLayout;
        addButton(d, row, IDOK, "OK", true);
        addButton(d, row, IDCANCEL, "ｷｬﾝｾﾙ");
        page->addLayout(row);
    }
}

void showRefusal(QWidget* owner, const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, qs("ｲﾝｽﾄｰﾙ先の選択"), QString::fromStdString(cp::toUtf8(text)),
                    QMessageBox::Ok, owner);
    box.exec();
}

// The path with the first letter of every word in capitals (words begin after a blank or separator).
std::string capitaliseWords(std::string_view path)
{
    std::string out(path);
    bool wordStart = true;
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (cp::isLeadByte(c) && i + 1 < out.size()) {
            ++i;
            wordStart = false;
            continue;
        }
        if (wordStart && c >= 'a' && c <= 'z')
            out[i] = static_cast<char>(c - 'a' + 'A');
        wordStart = c == ' ' || c == '\\' || c == '/';
    }
    return out;
}

int runNewFolderDialog(HostWindow& destHost, const std::string& path)
{
    HostWindow host("新しいﾌｫﾙﾀﾞの確認", &destHost);
    const TableDialogItem items[] = {
        {IDOK, TableGroupStart, 0, 0, nullptr, 0, 0},
        {IDCANCEL, 0, 0, 0, nullptr, 0, 0},
        {-1, 0, 0, 0, nullptr, 0, 0},
    };
    const int resource = IDD_NEWFOLDER;
    CTableDialog dialog({&resource, items}, &host, WM_HOST_CONFIRMINIT, 0);
    host.setHandler([&](UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        handled = message == WM_HOST_CONFIRMINIT;
        if (handled) {
            const std::string text = sj("次のﾌｫﾙﾀﾞが入力されました。\n\n") + capitaliseWords(path) +
                                     sj("\n\nこのﾌｫﾙﾀﾞは存在しません。ｾｯﾄｱｯﾌﾟで作成しますか？");
            const QString shown = QString::fromStdString(cp::toUtf8(text));
            if (auto* question = qobject_cast<QLabel*>(dialog.GetDlgItem(IDC_QUESTION)))
                question->setText(shown);
            dialog.setAccessibleDescription(shown); // read with the dialog by the screen reader
        }
        return 0;
    });
    return dialog.DoModal();
}

bool hasInvalidCharacter(std::string_view path)
{
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (cp::isLeadByte(c) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (std::string_view("\"*,:;<>?|").find(static_cast<char>(c)) != std::string_view::npos)
            return true;
    }
    return false;
}

// The destination checks; a refusal is explained in a message box. The path is checked as typed: Linux
// file names are case-sensitive.
bool validateDestFolder(HostWindow& host, const std::string& path)
{
    const std::string hint = sj("ｲﾝｽﾄｰﾙ先を「/opt/app」のようにﾙｰﾄからﾊﾟｽをすべて入力してください。");
    if (path.empty()) {
        showRefusal(&host, sj("ｲﾝｽﾄｰﾙ先が入力されていません。\n\n") + hint);
        return false;
    }
    if (!os::isAbsolutePath(path)) {
        showRefusal(&host, sj("ﾄﾞﾗｲﾌﾞ番号が不確定です。\n\n") + hint);
        return false;
    }
    const fs::path fsPath = os::toFsPath(path);
    if (onRemovableMedia(fsPath)) {
        showRefusal(&host, sj("固定ﾃﾞｨｽｸ以外のﾄﾞﾗｲﾌﾞは指定できません。"));
        return false;
    }
    if (fsPath == fsPath.root_path())
        return true;
    if (hasInvalidCharacter(path)) {
        showRefusal(&host, sj("ﾊﾟｽ名の中に無効な文字が含まれています。"));
        return false;
    }
    std::error_code ec;
    if (fs::is_directory(fsPath, ec))
        return true;
    if (fs::exists(fsPath, ec)) {
        showRefusal(&host, sj("同じ名前のﾌｧｲﾙが存在します。別の名前を入力してください。"));
        return false;
    }
    return runNewFolderDialog(host, path) == IDOK;
}

std::string lowerAscii(std::string_view s) { return cp::foldAscii(s); }

// Whether a typed destination is the proposal: the same text, or a case variant that the file system
// resolves to the same entry (a file system that ignores case). On a file system that keeps case,
// "App" beside a proposed "app" is another name and gets every check.
bool isProposal(const std::string& typed, const std::string& proposal)
{
    if (typed == proposal)
        return true;
    if (lowerAscii(typed) != lowerAscii(proposal))
        return false;
    std::error_code ec;
    return fs::equivalent(os::toFsPath(typed), os::toFsPath(proposal), ec) && !ec;
}

QWidget* foregroundWindow() { return QApplication::activeWindow(); }

// The longest destination: it fits the caller's buffer with its NUL.
constexpr int kDestPathLimit = kPathBuffer - 1;

} // namespace

void registerDialogTemplates()
{
    static std::once_flag once;
    std::call_once(once, [] {
        AddTableDialogTemplate(IDD_DESTFOLDER, makeDestFolder);
        AddTableDialogTemplate(IDD_NEWFOLDER, makeNewFolder);
        AddTableDialogTemplate(IDD_PROGRAMSELECT, makeProgramSelect);
        AddTableDialogTemplate(IDD_MACHINETYPE, [](Dialog& d) {
            makeRadios(d, "ｲﾝｽﾄｰﾙ機種の確認", {{1005, "NEC9801/9821ｼﾘｰｽﾞ"}, {1006, "DOS/Vﾊﾟｿｺﾝ"}}, true);
        });
        AddTableDialogTemplate(IDD_KEYMODE, [](Dialog& d) {
            makeRadios(d, "ＺＯＲＵ はじめまして", {{1014, "ﾄﾙﾍﾞ FJ"}, {1015, "ﾄﾙﾍﾞ EP"}, {1016, "ﾌﾙｷｰ"}}, false);
        });
        AddTableDialogTemplate(IDD_KEYMODE8, [](Dialog& d) {
            makeRadios(d, "ＺＯＲＵ８ はじめまして", {{1014, "ﾄﾙﾍﾞ FJ"}, {1015, "ﾄﾙﾍﾞ EP"}, {1016, "ﾌﾙｷｰ"}}, false);
        });
    });
}

int runDestFolderDialog(char* path)
{
    if (!path)
        return 0;
    registerDialogTemplates();
    const std::string proposal = path;
    HostWindow host("ｲﾝｽﾄｰﾙ先の選択", foregroundWindow());
    const TableDialogItem items[] = {
        {IDC_DESTPATH, TableGroupStart | TableItemString, 0, 0, "", kDestPathLimit, 0},
        {IDOK, TableGroupStart, 0, 0, nullptr, 0, 0},
        {IDC_BACK, 0, TablePushed, WM_HOST_BACK, nullptr, 0, 0},
        {IDCANCEL, 0, 0, 0, nullptr, 0, 0},
        {-1, 0, 0, 0, nullptr, 0, 0},
    };
    const int resource = IDD_DESTFOLDER;
    CTableDialog dialog({&resource, items}, &host, 0, WM_HOST_VALIDATE);
    host.setHandler([&](UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (message == WM_HOST_BACK) {
            dialog.EndDialog(IDC_BACK);
            return 0;
        }
        if (message != WM_HOST_VALIDATE) {
            handled = false;
            return 0;
        }
        char typed[kPathBuffer] = {};
        dialog.GetItemText(IDC_DESTPATH, typed, sizeof typed);
        if (isProposal(typed, proposal) || validateDestFolder(host, typed))
            return 1;
        dialog.activateWindow();
        dialog.SetFocusToItem(IDC_DESTPATH, true);
        return 0;
    });
    dialog.SetItemText(IDC_DESTPATH, kDestPathLimit, path);
    const int result = dialog.DoModal();
    if (result == IDOK) {
        dialog.GetItemText(IDC_DESTPATH, path, kPathBuffer);
        return 1;
    }
    return result == IDC_BACK ? 2 : 0;
}

int runProgramSelectDialog(int mode, const char* source, int* screenReader, int* brailleInput, int* editor,
                           int* accessories, int* speechEngine, int* brailleInput8)
{
    int* const outs[] = {screenReader, brailleInput, editor, accessories, speechEngine, brailleInput8};
    const char* const folders[] = {"Voxspell", "ZORU", "QUILLO", "ACCESS", "Tindra", "ZORU8"};
    bool present[6] = {};
    const fs::path root = source ? os::toFsPath(source) : fs::path();
    std::error_code ec;
    for (int i = 0; i < 6; ++i) {
        present[i] = source && fs::is_directory(root / folders[i], ec);
        if (!present[i] && outs[i])
            *outs[i] = 0;
    }
    if (mode == 0)
        return 1;
    registerDialogTemplates();
    const bool braille = present[1] || present[5];
    const bool only8 = !present[1] && present[5];
    auto box = [](int id, bool on) {
        return TableDialogItem{
            id,        static_cast<std::uint16_t>(TableGroupStart | (on ? 0 : TableItemDisabled)), 0, 0, nullptr, 0,
            on ? 1 : 0};
    };
    const TableDialogItem items[] = {
        box(1001, present[0]),
        box(1002, braille),
        box(1003, present[2]),
        box(1004, present[3]),
        box(1005, present[4]),
        {IDOK, TableGroupStart, 0, 0, nullptr, 0, 0},
        {IDC_BACK, static_cast<std::uint16_t>(mode == 2 ? TableItemDisabled : 0), TablePushed, WM_HOST_BACK, nullptr, 0,
         0},
        {IDCANCEL, 0, 0, 0, nullptr, 0, 0},
        {-1, 0, 0, 0, nullptr, 0, 0},
    };
    HostWindow host("ｲﾝｽﾄｰﾙﾌﾟﾛｸﾞﾗﾑの選択", foregroundWindow());
    const int resource = IDD_PROGRAMSELECT;
    CTableDialog dialog({&resource, items}, &host, WM_HOST_SELECTINIT, 0);
    host.setHandler([&](UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (message == WM_HOST_BACK) {
            dialog.EndDialog(IDC_BACK);
        } else if (message == WM_HOST_SELECTINIT) {
            if (auto* zoru = qobject_cast<QCheckBox*>(dialog.GetDlgItem(1002)); zoru && only8)
                zoru->setText(qs("ZORU8"));
        } else {
            handled = false;
        }
        return 0;
    });
    const int result = dialog.DoModal();
    if (result == IDOK) {
        const int ids[] = {1001, 1002, 1003, 1004, 1005, 1002};
        for (int i = 0; i < 6; ++i)
            if (present[i] && outs[i])
                *outs[i] = dialog.GetItemValue(ids[i]);
        return 1;
    }
    return result == IDC_BACK ? 2 : 0;
}

int runMachineTypeDialog()
{
    registerDialogTemplates();
    // No PC-9800 series runs Linux: the check always proposes the PC/AT compatible.
    const TableDialogItem items[] = {
        {1005, TableGroupStart, 0, 0, nullptr, 0, 1},
        {1006, 0, 0, 0, nullptr, 0, 0},
        {IDOK, TableGroupStart, 0, 0, nullptr, 0, 0},
        {IDCANCEL, 0, 0, 0, nullptr, 0, 0},
        {-1, 0, 0, 0, nullptr, 0, 0},
    };
    HostWindow host("ｲﾝｽﾄｰﾙ機種の確認", foregroundWindow());
    const int resource = IDD_MACHINETYPE;
    CTableDialog dialog({&resource, items}, &host, 0, 0);
    if (dialog.DoModal() != IDOK)
        return 0;
    return dialog.GetItemValue(1005) == 0 ? 1 : 2;
}

void runKeyModeDialog(int version8)
{
    using namespace tv::reg;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\QRW\\ZORU\\Settings", 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    DWORD mode = 0, type = 0, size = sizeof mode;
    const bool firstRun = RegQueryValueEx(key, "StartingKeymode", &type, &mode, &size) == ERROR_SUCCESS &&
                          type == REG_DWORD && mode == 0xFFFFFFFFu;
    if (firstRun) {
        registerDialogTemplates();
        const TableDialogItem items[] = {
            {1014, TableGroupStart, 0, 0, nullptr, 0, 0},
            {1015, 0, 0, 0, nullptr, 0, 0},
            {1016, 0, 0, 0, nullptr, 0, 0},
            {-1, 0, 0, 0, nullptr, 0, 0},
        };
        HostWindow host(version8 ? "ZORU8 はじめまして" : "ZORU はじめまして", foregroundWindow());
        const int resource = version8 ? IDD_KEYMODE8 : IDD_KEYMODE;
        CTableDialog dialog({&resource, items}, &host, 0, 0);
        const int choice = dialog.DoModal() == IDOK ? dialog.GetItemValue(1014) : 0;
        const DWORD values[] = {2, choice == 1 ? 1u : 0u, choice == 2 ? 1u : 0u};
        const char* const names[] = {"StartingKeymode", "StartingBrlKeyposition", "StartingBrlMode"};
        for (int i = 0; i < 3; ++i)
            RegSetValueEx(key, names[i], REG_DWORD, &values[i], sizeof(DWORD));
    }
    RegCloseKey(key);
}

} // namespace tv::inst
