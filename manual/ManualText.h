#pragma once
// A manual's text: loading (UTF-8 when valid, else code page 932; too large files refused), the
// reader's copy with CR LF line breaks, the positions between that copy and the preview's document
// (one character per line break), and the first two lines spoken on preview.

#include <QString>

namespace tv::manual {

// Files of this many bytes or more are not shown.
inline constexpr qint64 kMaxManualBytes = 65536;

struct ManualLoad {
    enum class Result { Text, TooLarge, Unreadable };
    Result result = Result::Unreadable;
    QString text; // line breaks as '\n'
};
ManualLoad loadManual(const QString& path);

// The bytes of a manual as text, line breaks as '\n'.
QString decodeManual(const QByteArray& bytes);

// The reader's copy of a plain text: every '\n' becomes CR LF.
QString toCrLf(const QString& plain);
// Positions between the CR LF copy and the plain text. A copy position between CR and LF maps to
// the start of the next line.
int toPlainPos(const QString& crlf, int index);
int toCrLfPos(const QString& crlf, int plainPos);

// The first line up to and including its CR, followed by the second line; empty for an empty text.
QString firstTwoLines(const QString& crlf);

} // namespace tv::manual
