#pragma once
// The Windows private-profile (INI file) functions. Section and key names compare case-insensitively
// (ASCII letters); blanks around names and values are trimmed; file content is code page 932 bytes
// passed through unchanged; lines end in CR LF when written, CR LF or LF when read. Writes keep
// every other line as it was, create the file (user-only) when missing, and are locked, atomic
// replaces. File names are code page 932 paths (tv::os::toFsPath). Failures set errno.

#include <cstdint>

namespace tv::profile {

using DWORD = std::uint32_t;

// The value of key in section, else def (trailing blanks removed). A value in matching quotes loses
// them. With key null: the section's key names; with section null: the section names (each
// NUL-terminated, the list ended by one more NUL). Copies at most size - 1 characters (size - 2 for a
// list) and returns the number copied without the final NUL.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buffer, DWORD size,
                              const char* file);
// The value as a decimal number (an optional sign and leading digits; "0x" for hexadecimal), 0 when it
// does not start with one, def when the key is missing.
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);
// Writes key=value. value null deletes the key; key null deletes the whole section.
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// The section's lines as NUL-terminated "key=value" entries ended by one more NUL; returns the
// number of bytes without the final NUL (size - 2 when the buffer was too small).
DWORD GetPrivateProfileSection(const char* section, char* buffer, DWORD size, const char* file);
// Replaces the section's lines by the entries of a double-NUL-terminated block; null deletes it.
bool WritePrivateProfileSection(const char* section, const char* entries, const char* file);

} // namespace tv::profile
