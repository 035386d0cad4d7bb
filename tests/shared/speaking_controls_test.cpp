#include "shared/PmxEdit.h"
#include "platform/codepage/CodePage.h"
#include "platform/sound/Sound.h"
#include "shared/SpeechApi.h"
#include "tests/platform/UiTest.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/TestEnv.h"
#include <QApplication>
#include <QVBoxLayout>
#include <QInputMethodEvent>
#include <QTextLayout>
#include <cstdio>

namespace {
class Probe : public CPmxEdit { public: using CPmxEdit::CPmxEdit; QRect cr() const { return cursorRect(); } };

class ScratchTest : public tv::test::TavrelTest {};

TEST_F(ScratchTest, Probe)
{
    LoadSpeechApi();
    QWidget w; auto* l = new QVBoxLayout(&w); auto* e = new Probe; l->addWidget(e);
    ASSERT_TRUE(tv::test::showActive(w));
    e->setFocus();
    e->setText("abcあい");
    for (int p = 0; p <= 5; ++p) {
        e->setCursorPosition(p);
        QRect r = e->cr();
        QRect im = e->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        std::printf("pos %d cursorRect %d,%d %dx%d  im %d,%d %dx%d\n", p, r.x(), r.y(), r.width(), r.height(), im.x(), im.y(), im.width(), im.height());
    }
    QFontMetrics fm(e->font());
    std::printf("adv a=%d ab=%d abc=%d abcあ=%d\n", fm.horizontalAdvance("a"), fm.horizontalAdvance("ab"), fm.horizontalAdvance("abc"), fm.horizontalAdvance("abcあ"));
    tv::sound::Recording rec;
    QInputMethodEvent commit; commit.setCommitString(QString::fromUtf8("한"));
    QApplication::sendEvent(e, &commit);
    std::printf("text after hangul '%s' sounds %zu\n", e->text().toUtf8().constData(), rec.sounds().size());
    for (auto& t : tv::test::SpeechLog::texts()) std::printf("spoken %s\n", t.c_str());
    e->setCursorPosition(0);
    QImage img = e->grab().toImage();
    img.save("/tmp/speakctl-edit.png");
    FreeSpeechApi();
}
}
