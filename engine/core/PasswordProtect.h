#pragma once
// Protection of the account passwords stored in "MBX.acd": authenticated encryption with a per-user
// key kept outside the data folder ($XDG_CONFIG_HOME/QRW/tavrel.key, user-only, made on first use).
// A protected value is the marker "{TVPW1}" followed by the base64 of nonce and ciphertext.

#include <filesystem>
#include <string>

// The file of the per-user key.
std::filesystem::path PasswordKeyPath();

// True when the stored value has the protected form (whether or not it can be decrypted).
bool IsProtectedPassword(const std::string& stored);

// The protected form of the password (an empty password stays empty): 0, or -1 when no key can be had
// or encryption fails (stored is then empty).
int ProtectPassword(const std::string& plain, std::string& stored);

// The password of a protected value: 0, or -1 when it cannot be decrypted (plain is then empty). A
// value that is not in the protected form is an old plain password and is returned as it is.
int UnprotectPassword(const std::string& stored, std::string& plain);
