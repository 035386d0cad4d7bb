#pragma once
// Attachment files on disk. Names come from outside: a saved attachment lands in the chosen folder
// under its safe base name and nowhere else; an opened attachment is written to a private folder
// (0700, under $XDG_RUNTIME_DIR, else a private temporary folder), created exclusively, mode 0600,
// never executable, one fresh subfolder per file. The private folder is emptied at the next start.
// Paths are code page 932 strings, as the engine keeps them.

#include <QUrl>

#include <optional>
#include <string>
#include <string_view>

class CAttachInfo;

namespace tv {

// The name a received attachment name is written under: its safe base name (no folder parts, no
// control characters, never "." or ".."), cut to fit one file name on the disk with its extension
// kept; empty when nothing usable is left of the name.
std::string safeAttachmentName(std::string_view name);
// The folder's path for the attachment name: the folder, a separator and the safe name; empty when
// nothing usable is left of the name.
std::string attachmentTargetPath(std::string_view folder, std::string_view name);
// A name for a new folder inside the folder, after the stem: its safe name, "archive" when that is
// empty or only dots, with "_2", "_3" … added until nothing of that name exists (not even a link);
// empty when none is free.
std::string freeFolderName(std::string_view folder, std::string_view stem);

// Writes the attachment's bytes to the path: 0, -4 file error. exclusive refuses an existing file;
// otherwise an existing regular file is replaced, a symbolic link never followed. Files are never
// executable.
int writeAttachmentFile(const CAttachInfo& attachment, const std::string& path, bool exclusive);

// The private folder of opened and forwarded attachments (created on first use, owner only); empty
// when none can be had.
std::string privateAttachmentRoot();
// Empties the private folder (left over from an earlier run).
void cleanPrivateAttachmentRoot();
// A new folder of its own inside the private folder (with a trailing '/'); empty on failure.
std::string newPrivateFolder();

// Whether opening a file of this name deserves a warning: the extensions of programs, scripts and
// documents with macros on either system, and names the MIME database marks as executable.
bool isRiskyAttachmentName(std::string_view name);
// The name's extension from its last dot, ASCII letters in lower case; empty without a dot.
std::string lowerExtension(std::string_view name);
// Whether the desktop's handler for a file of this name acts on its content instead of showing it
// (".txm" mail texts queue mail, ".desktop" entries start programs): such files are never opened.
bool isActingAttachmentName(std::string_view name);

// The URL that a text from a mail names, when it is one the desktop may open: scheme http, https or
// ftp, "://" and a host. Anything else gives nothing.
std::optional<QUrl> openableUrl(std::string_view cp932);

} // namespace tv
