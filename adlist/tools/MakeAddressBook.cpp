// Build tool: makes a new address database from a template.
//   tvmkaddrbook <template> <target>

#include "adlist/AddressDatabase.h"
#include "platform/os/Paths.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <template> <target>\n", argv[0]);
        return 2;
    }
    CAddressDatabase db;
    const int rc = db.CreateFromTemplate(tv::os::fromFsPath(argv[1]).c_str(), tv::os::fromFsPath(argv[2]).c_str());
    if (rc != AD_OK) {
        std::fprintf(stderr, "%s: cannot make %s from %s (%d)\n", argv[0], argv[2], argv[1], rc);
        return 1;
    }
    return 0;
}
