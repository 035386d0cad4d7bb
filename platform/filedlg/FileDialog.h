#pragma once
// File and folder choice over Qt's own (non-native) file dialog, so that its labels can be replaced
// and it behaves the same on every desktop. Paths are file-system paths; the callers convert. A
// path that code page 932 cannot hold is refused with a beep (the dialog stays open).

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace tv::filedlg {

enum class Kind { Open, Save, Folder };
enum class Result { Confirmed, Cancelled, Failed };

// Texts of the dialog that a caller may replace.
enum class Text { Caption, LookIn, FileName, FileType, Accept };

// Qt name filters from a code page 932 list of description and pattern pairs, each part followed by
// '|' and the list ended by a second '|' ("Text (*.txt)|*.txt;*.log|All|*.*||"). Patterns are
// separated by ';' and "*.*" means every file. A list without the closing "||" gives no filters.
QStringList nameFilters(std::string_view cp932);

class FileDialog {
public:
    // Called with the chosen paths when the user confirms; false keeps the dialog open. dialog is the
    // dialog's window, to own any question asked.
    using Check = std::function<bool(QWidget* dialog, const std::vector<std::filesystem::path>& paths)>;

    // owner null: the active window when the dialog runs.
    FileDialog(Kind kind, QWidget* owner);
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    void setText(Text which, const QString& text);
    void setFolder(const std::filesystem::path& folder);
    // A name with '*' or '?' is a pattern: it filters the list when no name filters are given.
    void setFileName(const QString& name);
    // Added to a typed name without a suffix; no leading dot.
    void setDefaultSuffix(const QString& suffix);
    void setNameFilters(const QStringList& filters);
    // Open dialogs: several files may be chosen / a typed name must name an existing file.
    void setMultiple(bool on);
    void setMustExist(bool on);
    void setCheck(Check check);

    // Runs modally; Failed without a QApplication. The input method of the owner is closed while
    // the dialog runs and set back afterwards.
    Result run();
    // The confirmed paths, absolute; empty before a confirmed run.
    const std::vector<std::filesystem::path>& chosen() const { return m_chosen; }

private:
    class Widget;

    Kind m_kind;
    QPointer<QWidget> m_owner;
    QString m_texts[5];
    std::filesystem::path m_folder;
    QString m_fileName;
    QString m_suffix;
    QStringList m_filters;
    bool m_multiple = false;
    bool m_mustExist = false;
    Check m_check;
    std::vector<std::filesystem::path> m_chosen;
};

} // namespace tv::filedlg
