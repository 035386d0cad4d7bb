/*
 * Speaks a text piece by piece in one blocking loop, read(), which the host steers through events
 * that run while it waits. The navigation methods leave a flag or a position behind and stop the
 * speech, which lets the wait end; speakChunk then has backBack work out the new caret, while a
 * jump is picked up at the end of the same pass. m_reading is both the guard against a second
 * read() and the loop's condition, so clearing it is how stop() and abort() end the loop.
 */
#include "manual/SentenceReader.h"

#include <algorithm>

namespace tv::manual {

namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
constexpr int kRewindChars = 100;
constexpr int kSkipChars = 100;
constexpr int kSkipLines = 11;

bool isGroupA(QChar c) { return c == u',' || c == u'，' || c == u'.' || c == u'．'; }

bool isGroupB(QChar c) { return QStringView(u"、。を､｡?？･・").contains(c); }

bool isBlank(QChar c) { return c == u' ' || c == u'　'; }

bool isDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'０' && c <= u'９'); }

bool isBoundary(QChar c) { return isGroupB(c) || c == kCr || c == kLf; }

} // namespace

SentenceReader::SentenceReader(tv::SpeechAutomation& speech, Host& host) : m_speech(speech), m_host(host) {}

void SentenceReader::setText(const QString& crlf) { m_text = crlf; }

// Gives a null character outside the text, so callers may look before the start or at the end
// without a range check.
QChar SentenceReader::at(int i) const { return i >= 0 && i < m_text.size() ? m_text[i] : QChar(); }

int SentenceReader::snap(int pos) const
{
    pos = std::clamp(pos, 0, int(m_text.size()));
    if (at(pos - 1) == kCr && at(pos) == kLf)
        ++pos;
    return pos;
}

bool SentenceReader::rev(int& caret) const
{
    if (caret <= 0)
        return true;
    // Just after a CR LF, one step back falls between the two and snaps forward to where it began,
    // so two are taken: in "a\r\nb", 3 goes to 1.
    const int back = snap(caret - 1);
    caret = std::max(0, back == caret ? caret - 2 : back);
    return false;
}

// Only one request is carried out per call, in the order previous sentence, rewind, skip. Another
// one set meanwhile stays pending until after the next utterance.
bool SentenceReader::backBack(int sentenceStart, int& caret)
{
    if (m_prevSentenceRequest) {
        caret = snap(sentenceStart);
        if (!rev(caret)) {
            // Marks and blanks directly before the start are passed first; otherwise the search
            // below would stop at once on the mark that closes the preceding sentence.
            auto backMark = [](QChar c) { return isBlank(c) || isBoundary(c); };
            while (backMark(at(caret))) {
                if (rev(caret))
                    break;
            }
            while (!rev(caret) && !isBoundary(at(caret))) {}
        }
        m_prevSentenceRequest = false;
        return true;
    }
    if (m_rewindRequest) {
        if (caret > kRewindChars) {
            caret = snap(caret - kRewindChars);
            while (!rev(caret) && !isBoundary(at(caret))) {}
        } else {
            caret = 0;
        }
        m_rewindRequest = false;
        return true;
    }
    // Goes to the first line break that lies more than kSkipChars on, or past kSkipLines breaks if
    // the lines are short. With lines of 40 characters the breaks lie 41, 83 and 125 on, so the
    // third is taken. When the breaks run out, the last line's start is used, which may be the
    // caret itself.
    if (m_skipForwardRequest) {
        const int length = int(m_text.size());
        QStringView rest = QStringView(m_text).mid(std::min(caret, length));
        const qsizetype l0 = rest.size();
        int round = 0;
        for (; round < kSkipLines; ++round) {
            const qsizetype cr = rest.indexOf(kCr);
            if (cr < 0) {
                caret = length - int(rest.size());
                break;
            }
            if (cr == rest.size() - 1)
                break;
            rest = rest.mid(cr + 1);
            if (l0 - rest.size() > kSkipChars) {
                caret = length - int(rest.size());
                break;
            }
        }
        if (round == kSkipLines)
            caret = length - int(rest.size());
        m_skipForwardRequest = false;
        return true;
    }
    return false;
}

int SentenceReader::read(int start)
{
    if (m_reading)
        return start;
    m_speech.StopUtterance();
    m_jumpPosition = 0;
    m_reading = true;
    m_caretResetAtEnd = m_rewindRequest = m_skipForwardRequest = false;
    m_host.readingChanged(true);
    m_prevSentenceRequest = false;

    int caret = snap(start);
    int sentenceStart = caret;
    int chunkStart = caret;
    QString gathered;
    QChar c = at(caret);
    bool prevWasDigit = false;

    // Speaks what was gathered up to end and carries out a navigation request made meanwhile.
    // Returns where to go on; c is emptied when a request was carried out.
    auto speakChunk = [&](int end) {
        m_host.showSelection(chunkStart, std::max(0, end - chunkStart));
        m_speech.Speak(gathered);
        m_speech.WaitUtterance();
        // Requests count from the start of the utterance just played, not from its end. Without a
        // request, that start becomes the sentenceStart for the next one.
        int pos = chunkStart;
        if (backBack(sentenceStart, pos)) {
            end = pos;
            c = QChar();
        }
        sentenceStart = pos;
        gathered.clear();
        m_host.showSelection(end, 0);
        return end;
    };

    while (caret < m_text.size() && m_reading) {
        // A comma or full stop after a digit does not split, so "1,000" stays in one utterance.
        if (isGroupB(c) || (isGroupA(c) && !prevWasDigit)) {
            gathered += c;
            caret = speakChunk(caret + 1);
            chunkStart = caret;
        } else if (isBlank(c) || c == kCr) {
            const bool lineBreak = c == kCr;
            gathered += c;
            caret = speakChunk(caret);
            caret += lineBreak && !c.isNull() ? 2 : 1;
            caret = snap(caret);
            chunkStart = caret;
        } else {
            gathered += c;
            ++caret;
        }
        prevWasDigit = isDigit(c);
        // A jump overrides the caret reached by any other request in this pass and drops text
        // gathered but not yet spoken.
        if (m_jumpPosition != 0) {
            caret = snap(m_jumpPosition);
            m_host.showSelection(caret, 0);
            chunkStart = sentenceStart = caret;
            prevWasDigit = false;
            gathered.clear();
            m_jumpPosition = 0;
        }
        c = at(caret);
        m_host.runPendingEvents();
    }

    m_speech.StopUtterance();
    // Text that ends without a mark leaves its last characters unspoken in the loop; they are
    // spoken here, without a selection.
    if (!gathered.isEmpty())
        m_speech.Speak(gathered);
    m_speech.Speak(QStringLiteral(u"読み 終わり"));
    m_speech.WaitUtterance();
    // m_reading is still true here only if nobody stopped the reading, so the end of the text was
    // reached.
    if (m_reading || m_caretResetAtEnd)
        caret = 0;
    caret = snap(caret);
    m_reading = false;
    m_host.readingChanged(false);
    m_host.showSelection(caret, 0);
    return caret;
}

void SentenceReader::stop()
{
    m_reading = false;
    m_speech.StopUtterance();
}

void SentenceReader::rewind()
{
    m_rewindRequest = true;
    m_speech.StopUtterance();
}

void SentenceReader::previousSentence()
{
    m_prevSentenceRequest = true;
    m_speech.StopUtterance();
}

// Needs no flag: once the utterance is cut short, the loop goes on with the following one by
// itself.
void SentenceReader::nextSentence() { m_speech.StopUtterance(); }

void SentenceReader::skipForward()
{
    m_skipForwardRequest = true;
    m_speech.StopUtterance();
}

void SentenceReader::jumpTo(int position)
{
    m_speech.StopUtterance();
    m_jumpPosition = std::max(0, position);
}

void SentenceReader::abort()
{
    if (!m_reading)
        return;
    // Both flags are set before events run, so a second abort() arriving among them returns at
    // once.
    m_reading = false;
    m_caretResetAtEnd = true;
    m_host.runPendingEvents();
    m_speech.StopUtterance();
    m_speech.SendCodes(100, 11, 0);
}

} // namespace tv::manual
