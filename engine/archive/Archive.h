#pragma once
// The framework's archive stream, as far as the attachment-list files use it: little-endian integers and
// length-prefixed strings. Loading reads from a byte buffer and checks every length against what is
// left, so a damaged stream fails with CArchiveError instead of reading or allocating past its end.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class CArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CArchive {
public:
    // A storing archive collecting bytes.
    CArchive() = default;
    // A loading archive over bytes that must outlive it.
    explicit CArchive(std::string_view data) : m_loading(true), m_in(data) {}

    bool IsStoring() const { return !m_loading; }

    void WriteUInt32(uint32_t value);
    void WriteString(std::string_view text);
    void WriteBytes(const void* data, size_t count);
    // An element count: 16 bits below 0xFFFF, else 0xFFFF and 32 bits.
    void WriteCount(uint32_t count);

    uint32_t ReadUInt32();
    uint16_t ReadUInt16();
    uint8_t ReadUInt8();
    std::string ReadString();
    uint32_t ReadCount();
    // The next count bytes; fails when fewer are left.
    std::string_view ReadBytes(size_t count);
    size_t Remaining() const { return m_in.size() - m_pos; }

    const std::string& Stored() const { return m_out; }

private:
    uint64_t readLength(bool& wide);

    bool m_loading = false;
    std::string m_out;
    std::string_view m_in;
    size_t m_pos = 0;
};
