#pragma once
// Arithmetic conversion between Shift-JIS and JIS X 0208 codes, and one-character UTF-8 coding.
// A double-byte code is a 16-bit value with the lead byte in the high eight bits (0x82A0 for あ);
// a JIS code has the row in the high byte and the cell in the low byte (0x2422 for あ).

// Shift-JIS code to JIS X 0208 code. No range check; the result is masked with 0x7F7F.
unsigned SjisToJis(unsigned code);

// JIS X 0208 code to Shift-JIS code. No range check: any input is converted.
unsigned JisToSjis(unsigned code);

// Decodes one character of UTF-8 (one to three bytes; four-byte forms are not recognised). Returns
// the number of bytes used and the UCS-2 code in `code`; 0 (and code 0) for a byte the decoder
// rejects. Reads no further than a NUL, except that the byte after a leading NUL is read: two NULs
// give 0, a NUL followed by another byte gives code 0 and 1.
int Utf8DecodeChar(const char* utf8, char16_t* code);

// Writes the code as UTF-8 (1, 2 or 3 bytes) to `out` and returns the count.
int Utf8EncodeChar(const char16_t* code, char* out);
