#pragma once
// The outside address converter "TVCONVAD" of the product folder: it turns foreign address files
// (.ADR, .ADD, .DAT) into a CSV file that the CSV import reads. Its entry point:
//   int ConvertAddress(const char* source, const char* target, QWidget* owner)
// answers above 0 when it wrote the target. The target lies in a private temporary folder of its
// own (user-only, new for each conversion), removed with the ConvertedFile.

#include <QTemporaryDir>

#include <memory>
#include <string>

class QWidget;

namespace tv::adlist {

using ConvertAddressFn = int (*)(const char* source, const char* target, QWidget* owner);

class ConvertedFile {
public:
    // The converted CSV file (code page 932 path); empty before a conversion.
    const std::string& path() const { return m_path; }
    // Makes the private folder; false when none can be made.
    bool create();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::string m_path;
};

// Converts source with the product's converter; false when the converter is missing, lacks its
// entry point or answers 0 or less.
bool convertAddressFile(const std::string& source, QWidget* owner, ConvertedFile& out);
// The same with a converter module already loaded (null: missing).
bool convertAddressFileWith(void* module, const std::string& source, QWidget* owner, ConvertedFile& out);

} // namespace tv::adlist
