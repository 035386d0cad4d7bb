#pragma once
// The keys of the category and manual lists: wrapping around at the ends and what a released key
// speaks. Positions are 0-based; spoken texts end with the phrase break.

#include <QString>
#include <QStringList>

namespace tv::manual {

// A key press on a non-empty list that wraps around: the row to select and the word to speak
// ("トップ" or "ラスト"); row -1 when the key does not wrap. Space counts as Down.
struct Wrap {
    int row = -1;
    QString word;
};
Wrap wrapOnKeyDown(int qtKey, int row, int count);

// The texts spoken when a key is released on a list (after a stop), empty for other keys.
QStringList keyUpSpeech(int qtKey, int row, int count, const QString& pendingWrap, const QString& item);

} // namespace tv::manual
