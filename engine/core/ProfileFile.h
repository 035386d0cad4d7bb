#pragma once
// Typed access to one section of an INI-format file (the engine's account and settings files).
// Values are code page 932 text; integers are written in decimal.

#include <cstdint>
#include <cstring>
#include <string>

// Kinds of typed values: an integer of 1, 2 or 4 bytes, a text, raw bytes (registry only).
inline constexpr int kValueInt = 1;
inline constexpr int kValueText = 2;
inline constexpr int kValueBytes = 3;

// The integer value of kind kValueInt as the caller's 1, 2 or 4 bytes hold it (1 and 2 bytes
// unsigned); false for another size.
inline bool readIntValue(const void* data, int size, uint32_t& out)
{
    switch (size) {
    case 1:
        out = *static_cast<const uint8_t*>(data);
        return true;
    case 2:
        out = *static_cast<const uint16_t*>(data);
        return true;
    case 4:
        std::memcpy(&out, data, sizeof out);
        return true;
    default:
        return false;
    }
}

// Results of the typed accessors besides 0 and the system's error codes.
inline constexpr int kValueKeyAlreadyOpen = int(0x8FFFFFF1u);
inline constexpr int kValueNothingToWorkOn = int(0x8FFFFFF2u);

class CProfileFile {
public:
    explicit CProfileFile(const std::string& path);

    void SetSection(const std::string& name);

    // Bytes stored, 0 when nothing was read (missing key, empty value, file or section unset, a text
    // that is not a decimal number for kind 1, an unknown kind or width). Kind 2 copies at most
    // size - 1 bytes (never half a double-byte character) and a NUL and returns the byte count;
    // kind 1 stores the low size bytes.
    int ReadValue(const char* key, void* buffer, int size, int kind);
    // 4 with *out set, or 0 with *out unchanged.
    int ReadInt(const char* key, int* out);
    // Up to maxLength bytes; out is set only when something was read.
    int ReadString(const char* key, std::string& out, int maxLength);
    // Into a buffer of size bytes; the buffer is left unchanged when nothing was read.
    int ReadString(const char* key, char* buffer, int size);

    // 0, the system's error number when the write failed, kValueNothingToWorkOn when the file or
    // section is unset, -1 for a bad kind or width. Kind 1 writes "%d" (1- and 2-byte integers
    // unsigned); kind 2 writes the text, an empty text removes the key.
    int WriteValue(const char* key, const void* data, int size, int kind);
    int WriteInt(const char* key, int value);
    int WriteString(const char* key, const std::string& text);

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_section;
};
