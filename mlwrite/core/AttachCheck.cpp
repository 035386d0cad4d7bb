/*
 * Turns the result of the platform's file check, and the size it reports, into either true or the
 * refusal text to be spoken.
 */
#include "mlwrite/core/AttachCheck.h"

#include "engine/core/AttachLimit.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "platform/os/RegularFile.h"

namespace tv {

bool checkAttachment(const std::string& path, std::uint64_t& size, std::string& refusal)
{
    refusal.clear();
    switch (os::checkRegularFile(os::toFsPath(path), kMaxAttachmentBytes, size)) {
    case os::FileCheck::Ok:
        // The file check covers only the kind of file and the upper limit, so an empty file
        // arrives as Ok and is refused here.
        if (size > 0)
            return true;
        refusal = cp::sj("0バイトのファイルを指定しました \nこのファイルは添付できません");
        return false;
    case os::FileCheck::NotRegular:
        refusal = cp::sj("通常のファイルではありません \nこのファイルは添付できません");
        return false;
    case os::FileCheck::TooLarge:
        refusal = cp::sj("100MBを超えるファイルを指定しました \nこのファイルは添付できません");
        return false;
    case os::FileCheck::Missing:
        // Leaves the switch for the "not found" text below, so each false result carries a
        // refusal.
        break;
    }
    refusal = cp::sj("添付しようとしたファイルが見つかりません");
    return false;
}

} // namespace tv
