/*
 * Runs the TVCONVAD module on a foreign address file: the module is loaded for one conversion and
 * unloaded straight after, while the CSV file it wrote lives on in the caller's ConvertedFile.
 */
#include "adlist/AdConverter.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"

#include <QDir>

namespace tv::adlist {

bool ConvertedFile::create()
{
    // A second call on the same object replaces the folder, which removes the earlier one with its
    // file.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tavrel-convad-XXXXXX"));
    if (!m_dir->isValid()) {
        m_dir.reset();
        return false;
    }
    m_path = tv::cp::fromUtf8(m_dir->filePath(QStringLiteral("TVCONVAD.CSV")).toStdString());
    return true;
}

bool convertAddressFileWith(void* module, const std::string& source, QWidget* owner, ConvertedFile& out)
{
    if (!module)
        return false;
    auto convert = reinterpret_cast<ConvertAddressFn>(tv::os::moduleSymbol(module, "ConvertAddress"));
    // The entry point is looked up first, so no folder is made for a module without it.
    if (!convert || !out.create())
        return false;
    return convert(source.c_str(), out.path().c_str(), owner) > 0;
}

bool convertAddressFile(const std::string& source, QWidget* owner, ConvertedFile& out)
{
    void* module = tv::os::loadModule("TVCONVAD");
    const bool ok = convertAddressFileWith(module, source, owner, out);
    if (module)
        tv::os::unloadModule(module);
    return ok;
}

} // namespace tv::adlist
