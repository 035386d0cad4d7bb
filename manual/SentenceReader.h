#pragma once
// The sentence reader of the manual preview. It reads its own copy of the text (line breaks CR LF,
// two characters) from a position on, one utterance at a time: an utterance ends after a sentence
// mark ("、" "。" "を" "?" ... always; "," "." and their full-width forms except directly after a
// digit), at a blank (spoken, not selected) and at a line break. The utterance being spoken is
// selected in the host. While an utterance plays, the host's events run; its buttons only set
// requests and cut the utterance short, and the reader carries the request out before it goes on.

#include "platform/speech/SpeechAutomation.h"

#include <QString>

namespace tv::manual {

class SentenceReader {
public:
    // What the reader needs of the window. Positions are those of the reader's copy.
    class Host {
    public:
        virtual ~Host() = default;
        virtual void showSelection(int start, int length) = 0;
        virtual void runPendingEvents() = 0;
        virtual void readingChanged(bool reading) = 0;
    };

    SentenceReader(tv::SpeechAutomation& speech, Host& host);

    void setText(const QString& crlf);
    const QString& text() const { return m_text; }

    // Reads from caret on; returns when the reading ended, with the caret then: 0 when the end of
    // the text was reached or the reading was aborted, else after the last utterance spoken. A
    // call while a reading runs returns caret at once.
    int read(int caret);
    bool isReading() const { return m_reading; }

    void stop();
    void rewind();
    void previousSentence();
    void nextSentence();
    void skipForward();
    // A click into the text at position (0 requests nothing).
    void jumpTo(int position);
    // Ends a running reading at once; the caret then goes back to 0.
    void abort();

private:
    QChar at(int i) const;
    // The position the text control accepts: never between CR and LF.
    int snap(int pos) const;
    // One character back; true when the caret was at 0 already.
    bool rev(int& caret) const;
    // Carries out one pending navigation request from caret; true when there was one.
    bool backBack(int sentenceStart, int& caret);

    tv::SpeechAutomation& m_speech;
    Host& m_host;
    QString m_text;

    bool m_reading = false;
    bool m_prevSentenceRequest = false;
    bool m_rewindRequest = false;
    bool m_skipForwardRequest = false;
    bool m_caretResetAtEnd = false;
    int m_jumpPosition = 0;
};

} // namespace tv::manual
