/*
 * Turns a manual file into text with '\n' breaks and maps positions between that text and its CR
 * LF copy. Both mapping functions walk the copy itself and expect it to come from toCrLf, where
 * each LF has a CR before it.
 */
#include "manual/ManualText.h"

#include "platform/codepage/CodePage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tv::manual {

ManualLoad loadManual(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    if (info.size() >= kMaxManualBytes)
        return {ManualLoad::Result::TooLarge, {}};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The read is capped too, so a file that grows after the size check cannot bring in more than
    // the limit.
    const QByteArray bytes = file.read(kMaxManualBytes);
    if (file.error() != QFileDevice::NoError)
        return {};
    return {ManualLoad::Result::Text, decodeManual(bytes)};
}

QString decodeManual(const QByteArray& bytes)
{
    QString text =
        QString::fromStdU16String(tv::cp::textFileToUtf16(std::string_view(bytes.constData(), size_t(bytes.size()))));
    // Pairs go first: replacing single CRs first would turn each CR LF into two line breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QString toCrLf(const QString& plain)
{
    QString out = plain;
    out.replace(u'\n', QLatin1String("\r\n"));
    return out;
}

int toPlainPos(const QString& crlf, int index)
{
    index = std::clamp(index, 0, int(crlf.size()));
    if (index > 0 && index < crlf.size() && crlf[index - 1] == u'\r' && crlf[index] == u'\n')
        ++index; // between CR and LF: the start of the next line
    int lfs = 0;
    for (int i = 0; i < index; ++i)
        lfs += crlf[i] == u'\n';
    // Each LF before index is the surplus character of one break: in "a\r\nb", index 3 gives 2.
    return index - lfs;
}

int toCrLfPos(const QString& crlf, int plainPos)
{
    int plain = 0;
    int i = 0;
    while (i < crlf.size() && plain < plainPos) {
        i += crlf[i] == u'\r' && i + 1 < crlf.size() && crlf[i + 1] == u'\n' ? 2 : 1;
        ++plain;
    }
    return i;
}

QString firstTwoLines(const QString& crlf)
{
    if (crlf.isEmpty())
        return {};
    // The added break guarantees that a CR is found and that the second line has an end: "a" gives
    // "a\r", "a\r\nb" gives "a\rb".
    const QString t = crlf + QLatin1String("\r\n");
    const qsizetype cr = t.indexOf(u'\r');
    QString first = t.left(cr + 1);
    const qsizetype secondStart = cr + 2;
    const qsizetype secondEnd = t.indexOf(QLatin1String("\r\n"), secondStart);
    return first + (secondEnd > secondStart ? t.mid(secondStart, secondEnd - secondStart) : QString());
}

} // namespace tv::manual
