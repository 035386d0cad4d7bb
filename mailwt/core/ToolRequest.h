#pragma once
// What the compose tool hands to the compose window: its command line, the mail text files (".txm")
// it reads, and the request and compose mode built from them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::mailwt {

struct CommandLine {
    std::string mailto;             // the mailto text (UTF-8 as given); empty when none
    std::filesystem::path bodyFile; // absolute; empty when none
    bool initial = false;           // only the registration
    bool callerWindow = false;      // "/RWND:" was given (no window to raise here)
};

// The arguments after the program name. Options, prefixes in any case: "/MAILTO:" + text (a later
// one replaces it; each following argument that is no option is appended after a blank), "/FILETXT:"
// + path, "/MEMTXT:" + value and "/RWND:" + value (both ignored), "/INITIAL". A "mailto:" link counts
// as "/MAILTO:" with it, a "file:" URL of this machine names the body file, other URLs are ignored.
// Any other argument is the body file (relative to the working folder) when it does not begin with "/"
// or names an existing file; otherwise it is an unknown option and ignored.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The header of a mail text file (code page 932 values as they stand after the field name).
struct TxmHeader {
    std::string to, cc, bcc, subject, attachments;
    bool autoQueue = false;
    size_t bodyOffset = 0; // where the body begins
};

// True for a name ending in ".txm" in any case.
bool isTxmName(const std::filesystem::path& path);
// Reads the header lines (TO:, CC:, BCC:, SUB:, FILE:, AUTO:, in any case) at the start of bytes;
// empty lines and NUL bytes between them are skipped and the first other line begins the body. A
// value runs to the first CR, LF or NUL; a field given twice keeps the last value. "AUTO:" alone on
// its line sets automatic queuing; with more text after it the line is skipped. nullopt when the
// first line is no header line.
std::optional<TxmHeader> parseTxmHeader(std::string_view bytes);

// Compose modes the tool sends.
enum class ComposeMode : int { Tool = 101, ToolAutoQueue = 102 };

// The seven strings of the compose request, code page 932, in the record's order.
struct ComposeText {
    std::string to, cc, bcc, subject, attachments, bodyFile, body;
};

// A file the tool wrote for the hand-over; removed when the object goes.
class TempFile {
public:
    TempFile() = default;
    explicit TempFile(std::filesystem::path path) : m_path(std::move(path)) {}
    ~TempFile();
    TempFile(TempFile&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    void remove();

private:
    std::filesystem::path m_path;
};

// Why a body file named on the command line was not handed over.
enum class BodyFileProblem { None, Missing, NotRegular, TooLarge };

// The largest body file (or mail text file) the tool reads.
inline constexpr std::uint64_t kMaxBodyFileBytes = 16u << 20;

struct ComposePlan {
    ComposeText request;
    ComposeMode mode = ComposeMode::Tool;
    TempFile bodyFile; // the body of a mail text file (or a copy of a body file), until the hand-over
    BodyFileProblem problem = BodyFileProblem::None;
};

// What the user hears about a body file that was not handed over (code page 932); empty for None.
std::string bodyFileProblemText(BodyFileProblem problem);

// The user's private folder for the tool's temporary files (the runtime folder, user-only).
std::filesystem::path privateTempFolder();

// The request for a command line. A mailto text gives To, CC, BCC, subject and body. A body file is
// read only when it is a regular file of at most kMaxBodyFileBytes (else problem says why and no body
// file is named). A mail text file gives its header values (mailto values then do not count) and its
// body in a new user-only file of privateTempFolder() (the body as text when no file can be written);
// any other body file is named as it is when its path survives code page 932, else it goes as such a
// copy. Automatic queuing only for a request without attachments. CR, LF and the other control
// characters never reach To, CC, BCC or the subject.
ComposePlan planCompose(const CommandLine& commandLine, const std::filesystem::path& tempFolder = privateTempFolder());

} // namespace tv::mailwt
