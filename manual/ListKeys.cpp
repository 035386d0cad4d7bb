/*
 * Decides, without keeping any state, where a list's selection wraps and what is spoken for a key.
 * Press and release are separate calls, so the caller has to keep the word from wrapOnKeyDown and
 * hand it to keyUpSpeech as pendingWrap.
 */
#include "manual/ListKeys.h"

#include "platform/speech/SpeechAutomation.h"

namespace tv::manual {

namespace {

QString marked(const QString& text) { return text + QChar(tv::kPhraseBreak); }

} // namespace

Wrap wrapOnKeyDown(int qtKey, int row, int count)
{
    // Without this check an empty list with row -1 would pass for its own last row on Down, and
    // row 0 would be selected.
    if (count <= 0)
        return {};
    const bool down = qtKey == Qt::Key_Down || qtKey == Qt::Key_Right || qtKey == Qt::Key_Space;
    const bool up = qtKey == Qt::Key_Up || qtKey == Qt::Key_Left;
    if (down && row == count - 1)
        return {0, QStringLiteral(u"トップ")};
    if (up && row == 0)
        return {count - 1, QStringLiteral(u"ラスト")};
    return {};
}

QStringList keyUpSpeech(int qtKey, int row, int count, const QString& pendingWrap, const QString& item)
{
    const QString n = QString::number(row + 1);
    QStringList out;
    switch (qtKey) {
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Space:
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (!pendingWrap.isEmpty())
            out << marked(pendingWrap);
        break;
    case Qt::Key_Home:
        out << marked(QStringLiteral(u"トップ"));
        break;
    case Qt::Key_End:
        out << marked(QStringLiteral(u"ラスト"));
        break;
    // Page keys speak the row reached, counted from 1: row 3 gives "バック 4項目め", row 0 gives "バック
    // トップ".
    case Qt::Key_PageUp:
        out << marked(row == 0 ? QStringLiteral(u"バック トップ")
                               : QStringLiteral(u"バック ") + n + QStringLiteral(u"項目め"));
        break;
    case Qt::Key_PageDown:
        out << marked(row == count - 1 ? QStringLiteral(u"ネクスト ラスト")
                                       : QStringLiteral(u"ネクスト ") + n + QStringLiteral(u"項目め"));
        break;
    default:
        return {};
    }
    out << marked(item);
    return out;
}

} // namespace tv::manual
