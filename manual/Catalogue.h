#pragma once
// The manual catalogue: the manual folders of the maker's installed products as recorded in the
// registry (HKEY_LOCAL_MACHINE first, then HKEY_CURRENT_USER), the folder of other manuals, the text
// editor's program, and the manual files (*.txt, any letter case) of one folder. Read-only: nothing
// is written to the registry or to files.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tv::manual {

struct Category {
    QString caption;
    QString folder; // a file-system path as recorded; not checked for existence
};

struct Catalogue {
    std::vector<Category> categories; // the products found, then "その他のマニュアル"
    QString otherManualsFolder;
    QString editorPath;
};

// A registry value as text: a string up to its first NUL (a string without NUL reads as empty), a
// 32-bit value in decimal digits; empty for a missing key or value or any other type. The key is
// looked up below HKEY_LOCAL_MACHINE and, when that gives empty text, below HKEY_CURRENT_USER.
QString readDirValue(const char* subKey, const char* valueName);

Catalogue loadCatalogue();

// The display name of a manual file: ".TXT" and then ".txt" cut off, exactly in these spellings.
QString txtCut(const QString& name);

struct ManualFile {
    QString fileName;
    QString display;
};
// The manual files of a folder in name order; nullopt when the folder cannot be read.
std::optional<std::vector<ManualFile>> listManuals(const QString& folder);

// The folder and the file name joined with one separator.
QString fullPath(const QString& folder, const QString& fileName);

// True when the path's last three characters, made upper case, are "TXT".
bool isManualPath(const QString& path);

// The editor's arguments for opening a manual read-only; the path is one argument, whatever it holds.
QStringList editorArguments(const QString& manualPath);

// True when the editor's program exists and may be run.
bool editorAvailable(const QString& editorPath);

// Opens the manual in the editor. False when the path is no manual, there is no editor or it could
// not be started (without the editor the viewer shows the manual in Tavrel's own text window).
bool openManual(const QString& editorPath, const QString& manualPath);

} // namespace tv::manual
