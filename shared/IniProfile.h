#pragma once
// One section of an INI file: read in one call and answered from that copy, written key by key
// straight to the file.

#include <memory>
#include <string>

class CIniProfile {
public:
    CIniProfile() = default;
    CIniProfile(const CIniProfile&) = delete;
    CIniProfile& operator=(const CIniProfile&) = delete;

    // An absolute path is used as it is; a bare name lies in the program's folder, or in the data
    // folder when the program's folder is not writable. create != 0 makes a missing file.
    int Open(const char* path, int create);
    // mode "r" loads the section for the Get calls, "w" allows the Write calls.
    int SetSection(const char* name, const char* mode);

    int GetInt(const char* key, int def);
    int GetBool(const char* key, int def);
    std::string& GetString(const char* key, std::string& out, const char* def = nullptr);
    // The value text of the first entry "key=…" of the loaded section (case-sensitive); null when none.
    const char* FindValue(const char* key) const;

    int WriteInt(const char* key, int value);
    int WriteBool(const char* key, int flag);
    int WriteString(const char* key, const std::string& text);
    int WriteText(const char* key, const char* text);

private:
    static constexpr size_t kMaxPath = 259;
    static constexpr size_t kMaxSection = 255;
    static constexpr unsigned kBufferSize = 0x7FFF;

    std::string m_path;
    std::string m_section;
    std::unique_ptr<char[]> m_buffer;
    int m_usable = 0;
    int m_read = 0;
    int m_write = 0;
};
