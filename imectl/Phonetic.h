#pragma once
// The reading export of the IME bridge: readings in hiragana under the export's size protocol.

namespace tv::imectl {

// Copies source up to its NUL into dest (size bytes with the NUL), a double-byte character whole or
// not at all, turning full-width katakana (0x8340-0x8393) into hiragana; ヴ, ヵ and ヶ and every other
// character stay. Returns the bytes written without the NUL. size below 1 writes nothing.
int katakanaToHiraganaCopy(const char* source, char* dest, int size);

// The size protocol of the reading export: bufferSize 0 answers the reading's size with its NUL;
// otherwise the reading in hiragana, cut to fit, and its length. 0 on failure.
int phoneticString(const char* text, char* buffer, int bufferSize);

} // namespace tv::imectl
