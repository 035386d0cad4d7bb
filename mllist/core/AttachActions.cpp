/*
 * Turns a mail's attachments into dialog rows and carries out the rows that were selected. The row
 * order made by buildAttachRows is a contract with saveOrOpenChosen, which finds a row's
 * attachment from its position alone. A saved archive goes on to unpackSavedArchive, while a file
 * to be opened is written to a fresh private folder first. Questions and results pass through
 * AttachUi.
 */
#include "mllist/core/AttachActions.h"

#include "engine/core/MailData.h"
#include "mllist/core/AttachFiles.h"
#include "platform/archive/Unpack.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "platform/os/Paths.h"

#include <filesystem>

#include <sys/stat.h>

using tv::cp::sj;

namespace tv {

namespace {

// The text cut to at most 127 bytes on a character boundary.
std::string rowText(const std::string& text) { return std::string(cp::cutToBytes(text, 127)); }

} // namespace

std::vector<MlAttachRow> buildAttachRows(CMailData& mail)
{
    std::vector<MlAttachRow> rows;
    const int count = mail.GetAttachCount();
    if (count <= 0 || !mail.AttachList)
        return rows;
    // Three attachments give seven rows: 0 saves all, 1 to 3 save and 4 to 6 open. A single
    // attachment gives just two rows.
    if (count >= 2)
        rows.push_back({sj("すべて保存"), MlAttachRow::SaveAll, 0, 0});
    std::vector<std::string> names(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        int size = 0;
        mail.GetAttachInfo(i, &names[size_t(i)], &size, false);
        rows.push_back(
            {rowText(names[size_t(i)] + " " + std::to_string(size) + sj("ﾊﾞｲﾄを保存")), MlAttachRow::Save, 0, 0});
    }
    for (const std::string& name : names)
        rows.push_back({rowText(name + sj("を開く")), MlAttachRow::Open, isRiskyAttachmentName(name) ? 1 : 0, 0});
    return rows;
}

void unpackSavedArchive(const std::string& fileName, const std::string& folder, AttachUi& ui)
{
    const std::string ext = lowerExtension(fileName);
    if (ext != ".lzh" && ext != ".zip")
        return;
    std::string base = folder;
    if (!base.empty() && base.back() != '/')
        base += '/';
    // The archive's own folder is always a new one inside the chosen folder, whatever its name says.
    const std::string target = freeFolderName(base, fileName.substr(0, fileName.size() - ext.size()));
    if (target.empty()) {
        ui.unpackDone(false);
        return;
    }
    if (!ui.askUnpack(fileName, target))
        return;
    const std::filesystem::path targetPath = os::toFsPath(base + target);
    // mkdir also fails when something has taken the name since freeFolderName looked, so an
    // existing folder is not unpacked into.
    if (::mkdir(targetPath.c_str(), 0755) != 0) {
        ui.unpackDone(false);
        return;
    }
    const archive::UnpackResult result = archive::unpack(os::toFsPath(base + fileName), targetPath);
    ui.unpackDone(result.Complete());
}

int saveOrOpenChosen(std::vector<MlAttachRow>& rows, CMailData& mail, const std::string& folder, AttachUi& ui)
{
    const int count = mail.GetAttachCount();
    if (rows.empty() || count <= 0 || !mail.AttachList)
        return 0;
    const bool hasAll = rows.front().Kind == MlAttachRow::SaveAll;
    // The marks are set in the caller's rows and are still there after the call.
    if (hasAll && rows.front().Selected)
        for (MlAttachRow& row : rows)
            if (row.Kind == MlAttachRow::Save)
                row.Selected = 1;
    const size_t firstSave = hasAll ? 1 : 0;
    // Rounding up fits both layouts: seven rows give 8 / 2 = 4, and the two rows of a single
    // attachment give 3 / 2 = 1.
    const size_t firstOpen = (rows.size() + 1) / 2;
    int saveChosen = 0, openChosen = 0, saved = 0, openFailures = 0;
    for (size_t i = firstSave; i < rows.size(); ++i) {
        const MlAttachRow& row = rows[i];
        if (!row.Selected)
            continue;
        // With seven rows, row 2 is 2 - 1 = 1 and row 5 is 5 - 4 = 1, both the second attachment.
        const int index = int(i < firstOpen ? i - firstSave : i - firstOpen);
        const CAttachInfo* a = mail.AttachList->GetAt(index);
        if (!a)
            continue;
        if (row.Kind == MlAttachRow::Save) {
            ++saveChosen;
            const std::string path = attachmentTargetPath(folder, a->Name);
            if (path.empty()) {
                ui.saveFailed(a->Name);
                continue;
            }
            // symlink_status looks at a link itself, so even a link that leads nowhere brings up
            // the question. A refusal skips the file without reporting a failure.
            std::error_code ec;
            if (std::filesystem::exists(std::filesystem::symlink_status(os::toFsPath(path), ec)) &&
                !ui.askOverwrite(a->Name))
                continue;
            if (writeAttachmentFile(*a, path, false) != 0) {
                ui.saveFailed(a->Name);
                continue;
            }
            ++saved;
            // The name is taken from the written path because the safe name can differ from
            // a->Name.
            unpackSavedArchive(path.substr(path.find_last_of('/') + 1), path.substr(0, path.find_last_of('/') + 1), ui);
        } else if (row.Kind == MlAttachRow::Open) {
            ++openChosen;
            if (isActingAttachmentName(a->Name)) {
                ++openFailures;
                continue;
            }
            // With a folder for each file, two attachments of the same name do not collide in the
            // exclusive write.
            const std::string privateFolder = newPrivateFolder();
            const std::string path =
                privateFolder.empty() ? std::string() : attachmentTargetPath(privateFolder, a->Name);
            if (path.empty() || writeAttachmentFile(*a, path, true) != 0 || !ui.openFile(path))
                ++openFailures;
        }
    }
    // One saved file is enough for this message; the failed ones have been reported singly.
    if (saveChosen && saved)
        ui.speak(sj("保存 終わり"), false);
    if (openChosen) {
        if (openFailures == 0)
            ui.speak(sj("オープン 完了"), true);
        else if (openFailures == 1)
            ui.speak(sj("添付ファイルをひらけませんでした"), true);
        else
            ui.speak(std::to_string(openFailures) + sj("個の添付ファイルをひらけませんでした"), true);
    }
    // Opening takes precedence when both were chosen. The result tells what was chosen, not
    // whether it succeeded.
    return openChosen ? 2 : saveChosen ? 1 : 0;
}

} // namespace tv
