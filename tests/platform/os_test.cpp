#include "platform/os/Version.h"
#include "tests/support/TestEnv.h"

#include <string>

TEST(Version, MatchesTheProjectVersion)
{
    const auto v = tv::os::productVersion();
    EXPECT_EQ(std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch),
              TAVREL_VERSION_STRING);
}
