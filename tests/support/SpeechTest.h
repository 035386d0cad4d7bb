#pragma once
// A test that speaks: the speech binding is loaded (with the recording double of TavrelTest) and the
// double's log starts empty.

#include "shared/SpeechApi.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/TestEnv.h"

namespace tv::test {

class SpeechTest : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        LoadSpeechApi();
        SpeechLog::clear();
    }
    void TearDown() override
    {
        FreeSpeechApi();
        TavrelTest::TearDown();
    }
};

} // namespace tv::test
