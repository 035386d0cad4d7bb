/*
 * Runs a modal Qt file dialog with Japanese default texts and reports the chosen paths. The
 * setters just store what the caller wants; run() builds a Widget on the stack, applies those
 * settings, executes it and copies the selection to m_chosen. Confirming goes through
 * Widget::done, which can keep the dialog open by not calling the base class. nameFilters stands
 * apart and turns a code page 932 filter list into the form that setNameFilters takes.
 */
#include "platform/filedlg/FileDialog.h"

#include "platform/codepage/CodePage.h"
#include "platform/ime/Ime.h"
#include "platform/sound/Sound.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>

namespace tv::filedlg {

namespace fs = std::filesystem;

namespace {

bool isPattern(const QString& name) { return name.contains(u'*') || name.contains(u'?'); }

// Used by run() for each text the caller left empty. The "&" marks the Alt key of a label or
// button.
QString defaultText(Kind kind, Text which)
{
    switch (which) {
    case Text::Caption:
        return kind == Kind::Open   ? QStringLiteral("開く")
               : kind == Kind::Save ? QStringLiteral("名前を付けて保存")
                                    : QStringLiteral("フォルダーの選択");
    case Text::LookIn:
        return QStringLiteral("ファイルの場所(&I):");
    case Text::FileName:
        return kind == Kind::Folder ? QStringLiteral("フォルダー名(&N):") : QStringLiteral("ファイル名(&N):");
    case Text::FileType:
        return QStringLiteral("ファイルの種類(&T):");
    case Text::Accept:
        return kind == Kind::Open   ? QStringLiteral("開く(&O)")
               : kind == Kind::Save ? QStringLiteral("保存(&S)")
                                    : QStringLiteral("OK");
    }
    return {};
}

// Caption has no dialog label and would end up as Accept here, so run() handles it as the window
// title instead.
QFileDialog::DialogLabel labelOf(Text which)
{
    switch (which) {
    case Text::LookIn:
        return QFileDialog::LookIn;
    case Text::FileName:
        return QFileDialog::FileName;
    case Text::FileType:
        return QFileDialog::FileType;
    default:
        return QFileDialog::Accept;
    }
}

} // namespace

QStringList nameFilters(std::string_view cp932)
{
    // The parts up to the first "||"; a list that never closes is dropped.
    std::vector<std::string_view> parts;
    size_t start = 0;
    bool closed = false;
    for (size_t i = 0; i < cp932.size(); ++i) {
        // The second byte of a double-byte character can have the same value as '|', so both bytes
        // are skipped together.
        if (cp::isLeadByte(static_cast<unsigned char>(cp932[i]))) {
            ++i;
            continue;
        }
        if (cp932[i] != '|')
            continue;
        parts.push_back(cp932.substr(start, i - start));
        start = i + 1;
        // Two bars in a row close the list: "All|*.*||" gives the parts "All" and "*.*", and
        // whatever follows is not read.
        if (start < cp932.size() && cp932[start] == '|') {
            closed = true;
            break;
        }
    }
    QStringList filters;
    if (!closed)
        return filters;
    // Parts are taken in pairs; a last description without a pattern part is ignored.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (QString pattern : QString::fromStdString(cp::toUtf8(parts[i + 1])).split(u';')) {
            pattern = pattern.trimmed();
            // As a wildcard "*.*" demands a dot and would hide names without one.
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
            if (!pattern.isEmpty())
                patterns << pattern;
        }
        // A pair whose pattern part holds nothing but blanks and ';' yields no filter.
        if (patterns.isEmpty())
            continue;
        // The description is shown as given: the dialog hides the pattern part that follows it.
        const QString description = QString::fromStdString(cp::toUtf8(parts[i]));
        // "Text (*.txt)|*.txt;*.log" becomes "Text (*.txt) (*.txt *.log)"; Qt takes the patterns
        // from the last parentheses.
        filters << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
    }
    return filters;
}

// The dialog with its closing step intercepted: returning from done() without the base call leaves
// it open for another try.
class FileDialog::Widget : public QFileDialog {
public:
    Widget(QWidget* parent, const Check& check) : QFileDialog(parent), m_check(check) {}

    void done(int result) override
    {
        if (result == Accepted) {
            const QStringList files = selectedFiles();
            // A typed pattern filters the list instead of naming a file.
            if (files.size() == 1 && isPattern(QFileInfo(files.front()).fileName())) {
                // This replaces the whole filter list, so the filters set by run() are no longer
                // offered while this dialog stays open.
                setNameFilter(QFileInfo(files.front()).fileName());
                if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    edit->clear();
                return;
            }
            // A path code page 932 cannot hold would reach the system as another path.
            for (const QString& file : files) {
                // One such path refuses the whole selection, before the caller's check sees any of
                // it.
                if (!cp::canEncode(file.toStdString())) {
                    sound::play(sound::Sound::Default);
                    return;
                }
            }
            if (m_check) {
                std::vector<fs::path> paths;
                for (const QString& file : files)
                    paths.emplace_back(file.toStdString());
                if (!m_check(this, paths))
                    return;
            }
        }
        QFileDialog::done(result);
    }

private:
    // Refers to the FileDialog's own m_check, which outlives the Widget because that is a local of
    // run().
    const Check& m_check;
};

FileDialog::FileDialog(Kind kind, QWidget* owner) : m_kind(kind), m_owner(owner) {}

FileDialog::~FileDialog() = default;

// The enum value is the index into m_texts, so a new Text needs a larger array. An empty text
// brings the default back.
void FileDialog::setText(Text which, const QString& text) { m_texts[static_cast<int>(which)] = text; }

void FileDialog::setFolder(const fs::path& folder) { m_folder = folder; }

void FileDialog::setFileName(const QString& name) { m_fileName = name; }

void FileDialog::setDefaultSuffix(const QString& suffix) { m_suffix = suffix; }

void FileDialog::setNameFilters(const QStringList& filters) { m_filters = filters; }

void FileDialog::setMultiple(bool on) { m_multiple = on; }

void FileDialog::setMustExist(bool on) { m_mustExist = on; }

void FileDialog::setCheck(Check check) { m_check = std::move(check); }

Result FileDialog::run()
{
    // Cleared first, so a cancelled or failed run does not leave the paths of an earlier one.
    m_chosen.clear();
    // Widgets need a QApplication; a plain QCoreApplication, or none at all, fails the cast.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return Result::Failed;
    // m_owner is a QPointer and turns null if the owner has been destroyed; the active window then
    // takes its place, and may be null as well.
    QWidget* owner = m_owner ? m_owner.data() : QApplication::activeWindow();
    Widget dialog(owner, m_check);
    // The labels and child widgets used below belong to Qt's own dialog, so the native one must
    // stay off. Qt does not ask before overwriting; a Save caller can do that in its check.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    switch (m_kind) {
    case Kind::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Multiple choice takes precedence: ExistingFiles already demands existing files, so
        // m_mustExist makes no difference then.
        dialog.setFileMode(m_multiple    ? QFileDialog::ExistingFiles
                           : m_mustExist ? QFileDialog::ExistingFile
                                         : QFileDialog::AnyFile);
        break;
    case Kind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case Kind::Folder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        // Added after setOptions, which replaces the complete set of options and would drop it.
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }

    for (Text which : {Text::Caption, Text::LookIn, Text::FileName, Text::FileType, Text::Accept}) {
        const QString& given = m_texts[static_cast<int>(which)];
        const QString text = given.isEmpty() ? defaultText(m_kind, which) : given;
        if (which == Text::Caption)
            dialog.setWindowTitle(text);
        else
            dialog.setLabelText(labelOf(which), text);
    }
    // Text has no value for this button, so callers cannot replace its label.
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("キャンセル"));
    // Each label names its control: its "(&I)" becomes Alt+I instead of showing as written.
    const char* const pairs[][2] = {
        {"lookInLabel", "lookInCombo"}, {"fileNameLabel", "fileNameEdit"}, {"fileTypeLabel", "fileTypeCombo"}};
    for (const auto& [label, control] : pairs)
        if (auto* l = dialog.findChild<QLabel*>(QString::fromLatin1(label)))
            l->setBuddy(dialog.findChild<QWidget*>(QString::fromLatin1(control)));

    if (!m_folder.empty())
        dialog.setDirectory(QString::fromStdString(m_folder.string()));
    QStringList filters = m_filters;
    // A pattern such as "*.txt" serves as the filter when none are given; otherwise it is dropped,
    // and in neither case is it selected as a file.
    const bool pattern = isPattern(m_fileName);
    if (pattern && filters.isEmpty())
        filters << m_fileName;
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    // A bare name is resolved against the dialog's directory, so the folder has to be set before
    // this.
    if (!m_fileName.isEmpty() && !pattern)
        dialog.selectFile(m_fileName);
    if (!m_suffix.isEmpty())
        dialog.setDefaultSuffix(m_suffix);

    const bool imeOpen = ime::isOpen(owner);
    if (imeOpen)
        ime::setOpen(owner, false);
    const int result = dialog.exec();
    // The state is read again because it may have changed while the dialog ran; it is set only
    // when it differs from before.
    if (ime::isOpen(owner) != imeOpen)
        ime::setOpen(owner, imeOpen);
    if (result != QDialog::Accepted)
        return Result::Cancelled;
    for (const QString& file : dialog.selectedFiles())
        m_chosen.emplace_back(file.toStdString());
    // Confirmed therefore guarantees at least one path in m_chosen.
    return m_chosen.empty() ? Result::Cancelled : Result::Confirmed;
}

} // namespace tv::filedlg
