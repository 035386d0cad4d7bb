/*
 * Reads a POP3 mailbox: GetNewMails makes a session that logs in and lists the mails with their
 * headers, and the Mail objects it hands out fetch their bodies later through the same session.
 * While the listing's login lasts, mails are addressed by listed number; after that the session
 * logs in again and finds them by unique id. Answers come in the order of the commands, so those
 * to RETR commands sent ahead must be read before another command goes out. Bodies live in memory
 * or in a temporary folder per mail until ReleaseBody. Settings are copied into the session, so
 * changes count from the next GetNewMails on.
 */
#include "platform/inetpost/Channel.h"
#include "platform/inetpost/InetPost.h"
#include "platform/inetpost/MimeMail.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"

#include <QCryptographicHash>
#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <climits>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdlib.h> // mkdtemp
#include <sys/stat.h>
#include <unistd.h>

namespace tv::inet {

namespace fs = std::filesystem;

namespace {

constexpr size_t kBatch = 32; // commands sent at once when the server pipelines

// A server answer as printable text for an error description.
std::string serverText(const std::string& line)
{
    // Control bytes and bytes from 7F up each become one blank, so an answer in an unknown charset
    // cannot put broken characters into the message.
    std::string out;
    for (char c : line)
        out.push_back(static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F ? ' ' : c);
    return out;
}

bool ok(const std::string& line) { return line.starts_with("+OK"); }

// Attachment folders are named after the process that made them, so the folders of a run that was
// killed can be told from those of a run still going.
constexpr char kTempPrefix[] = "tavrel-mail-";

} // namespace

namespace detail {

// A mail of the listing on its way to a Mail object. number holds for the listing's login only.
// uid is empty when the server gave none, and the mail can then not be found again once the
// connection is lost.
struct ListedMail {
    int number = 0;
    std::string uid;
    std::string header;
    std::uint64_t size = 0; // octets as the listing gave them
};

// What a login needs, plus the size limit that GetBody hands to parseBody; the default of
// maxPartBytes is in practice no limit.
struct Pop3Settings {
    std::string server;
    long port = 110;
    std::string user;
    std::string password;
    bool requireTls = false;
    std::uint64_t maxPartBytes = UINT64_MAX;
};

// One channel and the state of its current login. While m_listed is set, listed numbers and the
// mails in m_prefetched are good; once a failure, quit, drop or remove has cleared it,
// currentNumber goes by unique id. m_requested names answers still on the way, so a new method
// that sends commands must call collectRequested first.
class Pop3Session {
public:
    // makeChannel uses the status that m_status already holds. Members are initialized in the
    // order of their declaration, so m_status must stay declared before m_channel.
    Pop3Session(Pop3Settings settings, std::shared_ptr<Status> status)
            : m_settings(std::move(settings)), m_status(std::move(status)), m_channel(makeChannel(*m_status))
    {}
    ~Pop3Session() { quit(); }

    Status& status() { return *m_status; }
    std::uint64_t maxPartBytes() const { return m_settings.maxPartBytes; }
    int skipped() const { return m_skipped; }
    bool encryptedLogin() const { return m_encryptedLogin; }

    // Connects and logs in.
    void open()
    {
        if (m_settings.server.empty() || m_settings.user.empty())
            m_status->fail(kErrArgument, cp::sj("POP3サーバー名またはユーザー名が設定されていません"));
        for (const std::string* s : {&m_settings.user, &m_settings.password})
            if (s->find_first_of(std::string("\r\n\0", 3)) != std::string::npos) // would end the command early
                m_status->fail(kErrArgument, cp::sj("ユーザー名またはパスワードに使えない文字があります"));
        m_status->set(cp::sj("POP3サーバーに接続しています..."));
        // 995 is the standard port for POP3 with TLS from the first byte; on other ports
        // encryption starts with STLS below.
        m_channel->open(m_settings.server, static_cast<int>(m_settings.port), m_settings.port == 995);
        const std::string greeting = m_channel->readLine();
        if (!ok(greeting))
            fail(kErrProtocol, cp::sj("POP3サーバーが接続を拒否しました: ") + serverText(greeting));
        std::string timestamp;
        // A greeting such as "+OK <12.34@host>" offers APOP. The timestamp goes into the digest
        // with its angle brackets, hence the + 1; brackets without an @ between them are not taken
        // for one.
        if (const size_t lt = greeting.find('<'); lt != std::string::npos) {
            const size_t gt = greeting.find('>', lt);
            if (gt != std::string::npos && greeting.substr(lt, gt - lt).find('@') != std::string::npos)
                timestamp = greeting.substr(lt, gt - lt + 1);
        }
        readCapabilities();
        // STLS is used whenever the server offers it, whether or not TLS is required. The
        // capabilities are read again afterwards, since the list given before encryption may
        // differ from the one that holds now.
        if (!m_channel->isEncrypted() && m_caps.count("STLS")) {
            if (!ok(command("STLS")))
                fail(kErrTls, cp::sj("暗号化通信（TLS）を開始できませんでした"));
            m_channel->startTls();
            readCapabilities();
        }
        // A server that offered TLS before and does not now may be an attacker in between: no login of
        // any kind goes out in the clear (an APOP digest can be cracked offline as well).
        if (!m_channel->isEncrypted() && m_settings.requireTls)
            fail(kErrTls, tlsWithdrawnText());
        bool loggedIn = false;
        if (!timestamp.empty()) {
            const QByteArray digest = QCryptographicHash::hash(
                QByteArray::fromStdString(timestamp + m_settings.password), QCryptographicHash::Md5);
            loggedIn = ok(command("APOP " + m_settings.user + " " + digest.toHex().toStdString()));
        }
        // Reached without a timestamp or after a refused APOP. PASS is not sent when USER was
        // refused, because || stops at the first failure.
        if (!loggedIn) {
            if (!ok(command("USER " + m_settings.user)) || !ok(command("PASS " + m_settings.password)))
                fail(kErrLogin,
                     cp::sj("POP3サーバーにログインできませんでした（ユーザー名またはパスワードが違います）"));
        }
        m_encryptedLogin = m_channel->isEncrypted();
        // A new login makes everything tied to the last one useless: mails fetched ahead, requests
        // and the id map. list sets m_listed again at its very end, so a login made by
        // currentNumber keeps working with unique ids.
        m_prefetched.clear();
        m_requested.clear();
        m_numbers.clear();
        m_listed = false;
        m_status->set(cp::sj("POP3サーバーに接続しました。"));
    }

    // Lists every mail with its headers; the session is the listing's session afterwards.
    std::vector<ListedMail> list()
    {
        open();
        const std::map<int, std::string> uids = readUids();
        std::vector<int> numbers;
        std::map<int, std::uint64_t> sizes;
        if (!ok(command("LIST")))
            fail(kErrProtocol, cp::sj("メールの一覧を取得できませんでした"));
        // For the line "3 1200" strtol stops behind the 3 and strtoull reads 1200 from there.
        // Lines without a positive number are skipped.
        for (const std::string& line : readMultiline()) {
            char* end = nullptr;
            const long n = std::strtol(line.c_str(), &end, 10);
            if (n > 0 && n <= INT_MAX) {
                numbers.push_back(int(n));
                sizes[int(n)] = std::strtoull(end, nullptr, 10);
            }
        }
        std::vector<ListedMail> result;
        const size_t total = numbers.size();
        m_skipped = 0;
        // With pipelining, 70 mails go in batches of 32, 32 and 6: all TOP commands of a batch are
        // sent, then their answers are read in the same order. Without it a batch is one mail, so
        // each command waits for its answer. The 0 asks for headers without body lines.
        for (size_t first = 0; first < total; first += batchSize()) {
            const size_t last = std::min(total, first + batchSize());
            for (size_t i = first; i < last; ++i)
                m_channel->sendLine("TOP " + std::to_string(numbers[i]) + " 0");
            std::vector<size_t> refused; // TOP refused: fetched whole once the batch's answers are read
            std::vector<size_t> unreadable;
            for (size_t i = first; i < last; ++i) {
                m_status->set(std::to_string(i + 1) + " / " + std::to_string(total));
                const auto uid = uids.find(numbers[i]);
                result.push_back({numbers[i], uid == uids.end() ? std::string() : uid->second, {}, sizes[numbers[i]]});
                bool tooLong = false;
                if (ok(m_channel->readLine()))
                    result.back().header = joinLines(readMultiline(&tooLong));
                else
                    refused.push_back(result.size() - 1);
                if (tooLong)
                    unreadable.push_back(result.size() - 1);
            }
            // All TOP answers of the batch have been read by now, so command gets the answer to
            // its own RETR. The whole mail then takes the place of the headers.
            for (size_t k : refused) {
                if (!ok(command("RETR " + std::to_string(result[k].number))))
                    fail(kErrProtocol, cp::sj("メールのヘッダーを取得できませんでした"));
                bool tooLong = false;
                result[k].header = joinLines(readMultiline(&tooLong));
                if (tooLong)
                    unreadable.push_back(k);
            }
            // A mail whose headers cannot be read stays on the server and out of the listing.
            std::sort(unreadable.begin(), unreadable.end());
            // Erased from the highest index down so that the indexes still to come stay right. The
            // sort is needed because the refused mails were added after the others. Later batches
            // take their indexes from the shortened result.
            for (auto k = unreadable.rbegin(); k != unreadable.rend(); ++k) {
                result.erase(result.begin() + static_cast<std::ptrdiff_t>(*k));
                ++m_skipped;
            }
        }
        m_listed = true;
        return result;
    }

    // Sends the RETR commands of listed mails now when the server pipelines, so that it sends them
    // while the caller does other work; the next command of the session reads them first.
    void request(const std::vector<int>& numbers)
    {
        // Also does nothing while an earlier request is still uncollected; those mails are then
        // fetched by prefetch or retrieve.
        if (!m_listed || !m_channel->isOpen() || !m_caps.count("PIPELINING") || !m_requested.empty())
            return;
        try {
            for (int n : numbers)
                m_channel->sendLine("RETR " + std::to_string(n));
            m_requested = numbers;
        } catch (const InetError&) {
            m_requested.clear();
        }
    }

    // Fetches listed mails (with pipelined RETR commands when the server allows it) and keeps them
    // for retrieve. Only in the listing's session; anything that goes wrong is left for retrieve to
    // meet again, mail by mail.
    void prefetch(const std::vector<int>& numbers)
    {
        // Copied before collectRequested empties it. A mail that was requested but did not arrive
        // whole is missing from m_prefetched, and the copy keeps it from being asked for a second
        // time here.
        const std::vector<int> requested = m_requested;
        collectRequested();
        std::vector<int> rest; // neither here nor asked for before (a failure is left for retrieve)
        for (int n : numbers)
            if (m_prefetched.count(n) == 0 && std::find(requested.begin(), requested.end(), n) == requested.end())
                rest.push_back(n);
        if (!m_listed || !m_channel->isOpen() || rest.empty())
            return;
        const bool pipelined = m_caps.count("PIPELINING") != 0;
        try {
            // Pipelined, all commands go out before the first answer is read; otherwise each is
            // sent just before its answer. Either way the answers come in the order of rest, which
            // is how they are matched to their numbers.
            if (pipelined)
                for (int n : rest)
                    m_channel->sendLine("RETR " + std::to_string(n));
            for (int n : rest) {
                if (!pipelined)
                    m_channel->sendLine("RETR " + std::to_string(n));
                readPrefetched(n);
            }
        } catch (const InetError&) {
            // A channel error discards all mails fetched ahead, not just the current one; retrieve
            // asks for them anew.
            m_prefetched.clear();
        }
    }

    // The whole mail of a listed mail as the parser's input.
    std::unique_ptr<Spool> retrieve(int number, const std::string& uid)
    {
        // The answers asked for ahead are read once a mail among them is wanted, or before a command.
        if (m_prefetched.count(number) == 0)
            collectRequested();
        // The stored mails are filed under listed numbers, hence this test. Handing one out
        // removes it, so a mail that is released and fetched again comes from the server.
        if (m_listed) {
            if (auto it = m_prefetched.find(number); it != m_prefetched.end()) {
                m_status->set(cp::sj("メールを受信しています..."));
                std::unique_ptr<Spool> spool = std::move(it->second);
                m_prefetched.erase(it);
                return spool;
            }
        }
        const int n = currentNumber(number, uid);
        if (n <= 0)
            fail(kErrNotFound, cp::sj("メールがサーバーにありません"));
        m_status->set(cp::sj("メールを受信しています..."));
        if (!ok(command("RETR " + std::to_string(n))))
            fail(kErrProtocol, cp::sj("メールを受信できませんでした"));
        bool tooLong = false;
        auto spool = std::make_unique<Spool>();
        readMail(*spool, tooLong);
        // The session goes on; only this mail is not received.
        if (tooLong)
            m_status->fail(kErrProtocol, cp::sj("行が長すぎるメールは受信できません"));
        if (spool->broken())
            m_status->fail(kErrFile, cp::sj("メールを一時ファイルに書き込めないため、受信できませんでした"));
        return spool;
    }

    // Deletes listed mails and ends the session so the deletion takes effect.
    void remove(const std::vector<std::pair<int, std::string>>& mails)
    {
        collectRequested();
        // Mails for which currentNumber gives 0 are gone from the server already and are passed
        // over. If none is left, the session is ended all the same.
        std::vector<int> numbers;
        for (const auto& [number, uid] : mails)
            if (const int n = currentNumber(number, uid); n > 0)
                numbers.push_back(n);
        if (numbers.empty()) {
            quit();
            return;
        }
        m_status->set(cp::sj("サーバーのメールを削除しています..."));
        for (size_t first = 0; first < numbers.size(); first += batchSize()) {
            const size_t last = std::min(numbers.size(), first + batchSize());
            for (size_t i = first; i < last; ++i)
                m_channel->sendLine("DELE " + std::to_string(numbers[i]));
            // readLine stands to the left of || so that it runs for each command sent. The other
            // way round, answers after the first refusal would stay unread and RSET would be given
            // one of them.
            bool refused = false;
            for (size_t i = first; i < last; ++i)
                refused = !ok(m_channel->readLine()) || refused;
            if (refused) {
                // RSET takes back the deletion marks, those of earlier batches included, so that a
                // refusal does not leave part of the mails deleted.
                command("RSET");
                fail(kErrProtocol, cp::sj("サーバーのメールを削除できませんでした"));
            }
        }
        // POP3 carries out the deletions on QUIT, so success is reported only after its answer.
        // The connection is over either way, which is why it is closed and m_listed cleared before
        // the answer is judged.
        const std::string answer = command("QUIT");
        m_channel->close();
        m_listed = false;
        if (!ok(answer))
            fail(kErrProtocol, cp::sj("サーバーのメールを削除できませんでした"));
        m_status->set(cp::sj("サーバーのメールを削除しました。"));
    }

    // Ends the connection without QUIT and without reading answers still on the way. m_requested
    // must be cleared with it, or the quit in the destructor would try to collect them.
    void drop()
    {
        m_channel->close();
        m_requested.clear();
        m_listed = false;
    }

    // Answers to RETR commands sent ahead arrive before the one to QUIT, so they are read first.
    // Channel errors are ignored, as the session ends in any case. On a closed channel with
    // nothing requested it only resets state, so calling it again from the destructor does no
    // harm.
    void quit()
    {
        collectRequested();
        if (m_channel->isOpen()) {
            try {
                m_channel->sendLine("QUIT");
                m_channel->readLine();
            } catch (const InetError&) {}
        }
        m_channel->close();
        m_listed = false;
    }

private:
    // For failures that end the login: the channel is closed first, so the next use of a mail has
    // to log in again. Where only one mail is affected, the code calls m_status->fail directly and
    // the session goes on. Neither call returns.
    [[noreturn]] void fail(std::int32_t result, const std::string& description)
    {
        m_channel->close();
        m_requested.clear();
        m_listed = false;
        m_status->fail(result, description);
    }

    // Depends on the capabilities last read; 1 makes the batch loops send a command and read its
    // answer in turn.
    size_t batchSize() const { return m_caps.count("PIPELINING") ? kBatch : 1; }

    // The answer to a RETR sent for the listed mail, kept for retrieve when it came whole.
    void readPrefetched(int number)
    {
        // A refused RETR has no further lines, so the answers stay in step and the mail is merely
        // not kept.
        if (!ok(m_channel->readLine()))
            return;
        bool tooLong = false;
        auto spool = std::make_unique<Spool>();
        readMail(*spool, tooLong);
        if (!tooLong && !spool->broken())
            m_prefetched[number] = std::move(spool);
    }

    // Reads the answers to the RETR commands that request sent, so that the next command's answer
    // comes next.
    void collectRequested()
    {
        const std::vector<int> numbers = std::move(m_requested);
        // Emptied before anything is read, so an error half-way leaves no numbers behind that a
        // later call would wait for. The clear gives the moved-from vector a definite state.
        m_requested.clear();
        try {
            for (int n : numbers)
                readPrefetched(n);
        } catch (const InetError&) {
            m_prefetched.clear();
        }
    }

    // Takes the next line on the channel for the answer, so it is right only when no earlier
    // answers are outstanding.
    std::string command(const std::string& line)
    {
        m_channel->sendLine(line);
        return m_channel->readLine();
    }

    // The lines of a multi-line answer; tooLong tells whether one of them was dropped as too long (the
    // answer is read to its end all the same, so the session goes on).
    std::vector<std::string> readMultiline(bool* tooLong = nullptr)
    {
        std::vector<std::string> lines;
        if (tooLong)
            *tooLong = false;
        for (;;) {
            std::string line = m_channel->readLine();
            if (m_channel->lastLineTooLong()) {
                // A caller that passes no pointer could not learn that a line is missing, so for
                // it an overlong line ends the session.
                if (!tooLong)
                    fail(kErrProtocol, cp::sj("サーバーの応答が長すぎます"));
                *tooLong = true;
                continue;
            }
            if (line == ".")
                return lines;
            // The server doubles a dot at the start of a line so that a lone dot can mark the end;
            // ".." stands for the line ".".
            if (line.starts_with('.'))
                line.erase(0, 1);
            lines.push_back(std::move(line));
        }
    }

    // A mail's multi-line answer, line by line into the parser's input (read to its end even when a
    // line is too long or the spool breaks, so the session goes on).
    void readMail(Spool& spool, bool& tooLong)
    {
        ParserInput input(spool);
        tooLong = false;
        for (;;) {
            std::string line = m_channel->readLine();
            if (m_channel->lastLineTooLong()) {
                tooLong = true;
                continue;
            }
            if (line == ".")
                break;
            // The mail is lost by now, but the rest of its lines must be taken off the channel up
            // to the lone dot, or the next command would read them as its answer.
            if (tooLong || spool.broken())
                continue;
            if (line.starts_with('.'))
                line.erase(0, 1);
            line += "\r\n";
            input.line(line);
        }
        input.finish();
    }

    static std::string joinLines(const std::vector<std::string>& lines)
    {
        std::string out;
        for (const std::string& l : lines) {
            out += l;
            out += "\r\n";
        }
        return out;
    }

    void readCapabilities()
    {
        // If CAPA is refused the set stays empty, which means neither STLS nor pipelining. Just
        // the first word of a line is kept, in upper case: "SASL PLAIN" is entered as SASL.
        m_caps.clear();
        if (!ok(command("CAPA")))
            return;
        for (const std::string& line : readMultiline()) {
            std::string word = line.substr(0, line.find(' '));
            for (char& c : word)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            m_caps.insert(word);
        }
    }

    std::map<int, std::string> readUids()
    {
        std::map<int, std::string> uids;
        // UIDL is optional in POP3. Without it the map is empty and the mails get empty ids, which
        // is enough while the listing's login lasts.
        if (!ok(command("UIDL")))
            return uids;
        for (const std::string& line : readMultiline()) {
            // "3 abc" files abc under 3; atoi stops at the blank. A line without a blank has no id
            // and is skipped.
            const size_t blank = line.find(' ');
            if (blank != std::string::npos)
                uids[std::atoi(line.c_str())] = line.substr(blank + 1);
        }
        return uids;
    }

    // The mail's number now: the listed number while the listing's session lasts, else the number
    // that its unique id has after a new login (0 when it is gone).
    int currentNumber(int number, const std::string& uid)
    {
        if (m_listed && m_channel->isOpen())
            return number;
        // One new login serves the mails that follow, as m_numbers is kept while the channel is
        // open. A mail listed as 5 is found as 3 if two before it have been deleted since. An
        // empty uid fails before any connection is made, because the old number could now mean
        // another mail.
        if (m_numbers.empty() || !m_channel->isOpen()) {
            if (uid.empty())
                m_status->fail(kErrNotFound,
                               cp::sj("サーバーとの接続が切れたため、メールを特定できません（UIDLがありません）"));
            open();
            for (const auto& [n, u] : readUids())
                m_numbers[u] = n;
        }
        const auto it = m_numbers.find(uid);
        return it == m_numbers.end() ? 0 : it->second;
    }

    Pop3Settings m_settings;
    std::shared_ptr<Status> m_status;
    std::unique_ptr<Channel> m_channel;
    bool m_encryptedLogin = false;
    // Mails left out of the last listing because a header line was too long.
    int m_skipped = 0;
    std::set<std::string> m_caps;
    bool m_listed = false;
    std::map<std::string, int> m_numbers;               // unique id -> number after a new login
    std::map<int, std::unique_ptr<Spool>> m_prefetched; // whole mails fetched ahead, by listed number
    std::vector<int> m_requested;                       // RETR sent ahead, answers not read yet
};

} // namespace detail

void removeStaleTempFolders(const std::string& prefix)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(QDir::tempPath().toStdString(), ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix))
            continue;
        const std::string rest = name.substr(prefix.size());
        // When "1234-AbCdEf" follows the prefix, dash is 4 and so is the place of the first
        // non-digit, which makes the process id 1234. Entries of another shape are left alone.
        const size_t dash = rest.find('-');
        if (dash == std::string::npos || dash == 0 || rest.find_first_not_of("0123456789") != dash)
            continue;
        const pid_t pid = static_cast<pid_t>(std::atol(rest.substr(0, dash).c_str()));
        // Signal 0 delivers nothing and just asks whether the process exists. ESRCH means that it
        // is gone; another error, such as EPERM for a process of another user, leaves the folder
        // in place.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code removed;
            fs::remove_all(entry.path(), removed);
        }
    }
}

// ---- Mail ----

Mail::Mail(std::shared_ptr<detail::Pop3Session> session, int number, std::string uid, std::string header,
           std::uint64_t size)
        : m_session(std::move(session)), m_number(number), m_uid(std::move(uid)), m_size(size)
{
    // Parsed from the headers alone; GetBody fills in text and attachments. An exception from the
    // parser leaves the constructor, and GetNewMails counts the mail as skipped.
    m_parsed = std::make_unique<detail::ParsedMail>(detail::parseMail(header, false));
}

Mail::~Mail() { ReleaseBody(); }

QDateTime Mail::TimeSent() const
{
    const std::string* date = m_parsed->header("Date");
    return date ? detail::parseDate(*date) : QDateTime();
}

QDateTime Mail::TimeReceived() const
{
    const std::string* received = m_parsed->header("Received");
    if (!received)
        return {};
    // The date of a Received field follows its last semicolon. Without one the result is an
    // invalid QDateTime, and RemoveOldMails keeps such a mail.
    const size_t semicolon = received->rfind(';');
    return semicolon == std::string::npos ? QDateTime() : detail::parseDate(received->substr(semicolon + 1));
}

std::string Mail::FieldValue(const std::string& name) const
{
    const std::string* value = m_parsed->header(name);
    return value ? decodeHeader(*value) : std::string();
}

void Mail::GetBody()
{
    if (m_fetched)
        return;
    // Comes before ReleaseBody and does not return on failure, so the mail is then left as it was
    // and GetBody can be called again.
    const std::unique_ptr<detail::Spool> input = m_session->retrieve(m_number, m_uid);
    ReleaseBody();
    detail::BodyResult result = detail::BodyResult::Ok;
    // Each failure below releases the body before it is reported, so a half-parsed mail leaves
    // neither attachments nor a folder, and m_fetched stays false. bad_alloc has to be caught
    // before std::exception, from which it derives.
    try {
        // The folder is made for a large mail with attachments only.
        result = detail::parseBody(*input, *m_parsed, m_session->maxPartBytes(), [this] { return makeTempDir(); });
    } catch (const std::bad_alloc&) {
        ReleaseBody();
        m_session->status().fail(kErrFile, cp::sj("メモリが足りないため、メールを受信できませんでした"));
    } catch (const std::exception&) {
        ReleaseBody();
        m_session->status().fail(kErrProtocol, cp::sj("メールの内容を読み取れませんでした"));
    }
    if (result == detail::BodyResult::TooLarge) {
        ReleaseBody();
        m_session->status().fail(kErrFile, cp::sj("添付ファイルが大きすぎるため、メールを受信できませんでした"));
    }
    if (result == detail::BodyResult::FileError) {
        ReleaseBody();
        m_session->status().fail(kErrFile, cp::sj("添付ファイルを一時フォルダーに書き込めませんでした"));
    }
    // One entry for each attachment, so both lists share their indexes and AttachmentCount can go
    // by this one. An empty path means that the part is in memory and has no file yet.
    for (const detail::ParsedAttachment& part : m_parsed->attachments)
        m_tempFiles.push_back(part.file.empty() ? std::string() : os::fromFsPath(part.file));
    m_fetched = true;
}

// Also run by the destructor, hence remove_all with an error code instead of an exception. Paths
// from AttachmentTempFile and pointers from AttachmentBytes must not be used afterwards. The
// headers stay, and a later GetBody fetches the mail again.
void Mail::ReleaseBody()
{
    if (!m_tempDir.empty()) {
        std::error_code ec;
        fs::remove_all(m_tempDir, ec);
        m_tempDir.clear();
    }
    m_tempFiles.clear();
    m_parsed->attachments.clear();
    m_parsed->attachments.shrink_to_fit();
    // The swap gives the memory back, where clear would usually keep the capacity.
    std::string().swap(m_parsed->text);
    m_fetched = false;
}

std::string Mail::makeTempDir() const
{
    // The folder is made once and then reused. mkdtemp replaces the six X in place, so tmpl holds
    // the real name only after success. The process id before them is what removeStaleTempFolders
    // reads. On failure m_tempDir stays empty, and so does the result.
    if (m_tempDir.empty()) {
        std::string tmpl = (fs::path(QDir::tempPath().toStdString()) /
                            (std::string(kTempPrefix) + std::to_string(::getpid()) + "-XXXXXX"))
                               .string();
        if (::mkdtemp(tmpl.data()))
            m_tempDir = tmpl;
    }
    return m_tempDir;
}

int Mail::AttachmentCount() const { return static_cast<int>(m_tempFiles.size()); }

// Indexes start at 1, and before GetBody the count is 0, so any index fails. Null is not an error:
// it means the part was written to a file during parsing, and AttachmentTempFile gives its path.
const std::string* Mail::AttachmentBytes(int index) const
{
    if (index < 1 || index > AttachmentCount())
        m_session->status().fail(kErrArgument, cp::sj("添付ファイルの番号が正しくありません"));
    const detail::ParsedAttachment& part = m_parsed->attachments[static_cast<size_t>(index - 1)];
    return part.file.empty() ? &part.data : nullptr;
}

std::string Mail::AttachmentFileName(int index) const
{
    if (index < 1 || index > AttachmentCount())
        m_session->status().fail(kErrArgument, cp::sj("添付ファイルの番号が正しくありません"));
    return m_parsed->attachments[static_cast<size_t>(index - 1)].name;
}

std::string Mail::AttachmentTempFile(int index) const
{
    // This call also checks the index, so it must come before m_tempFiles is accessed.
    const std::string* bytes = AttachmentBytes(index);
    std::string& path = m_tempFiles[static_cast<size_t>(index - 1)];
    if (bytes && path.empty()) {
        // Written when asked for, as "<n>/<name>" in the mail's folder like the parts of a large mail.
        const std::string& name = m_parsed->attachments[static_cast<size_t>(index - 1)].name;
        // A numbered folder for each part lets two attachments carry the same name.
        const fs::path dir = fs::path(makeTempDir()) / std::to_string(index);
        const fs::path file = dir / os::toFsPath(name.empty() ? "part" + std::to_string(index) : name);
        std::error_code ec;
        // makeTempDir has run by now, so an empty m_tempDir means that it failed and dir is a
        // relative path. Testing that first keeps anything from being created there. path is set
        // after the file is written, so a failed attempt is not remembered as a file.
        if (m_tempDir.empty() || !fs::create_directory(dir, ec) ||
            !os::replaceFile(file, *bytes, 0600, os::Sync::Later))
            m_session->status().fail(kErrFile, cp::sj("添付ファイルを一時フォルダーに書き込めませんでした"));
        path = os::fromFsPath(file);
    }
    return path;
}

std::string Mail::FromName() const
{
    const std::string* from = m_parsed->header("From");
    if (!from)
        return {};
    const std::string text = unfold(*from);
    // As in decodeAddressHeader, the charset comes from the whole field and the name is decoded
    // after the split. Of several mailboxes the first one counts.
    const RawCharset charset = detectCharset(text);
    const auto list = parseAddressList(text, charset == RawCharset::Sjis);
    return list.empty() ? std::string() : decodeHeader(list.front().name, charset);
}

std::string Mail::From() const
{
    const std::string* from = m_parsed->header("From");
    if (!from)
        return {};
    const std::string text = unfold(*from);
    const auto list = parseAddressList(text, detectCharset(text) == RawCharset::Sjis);
    return list.empty() ? std::string() : list.front().addr;
}

std::string Mail::ReplyTo() const { return addressField("Reply-To"); }
std::string Mail::To() const { return addressField("To"); }
std::string Mail::Cc() const { return addressField("Cc"); }

std::string Mail::addressField(const char* name) const
{
    const std::string* value = m_parsed->header(name);
    return value ? decodeAddressHeader(*value) : std::string();
}
std::string Mail::Subject() const { return FieldValue("Subject"); }
std::string Mail::Text() const { return m_parsed->text; }
int Mail::Priority() const { return detail::priorityOf(*m_parsed); }

// ---- Mails ----

int Mails::Count() const { return static_cast<int>(m_mails.size()); }
int Mails::SkippedCount() const { return m_skipped; }

std::shared_ptr<Mail> Mails::Item(int index) const
{
    if (index < 1 || index > Count())
        m_session->status().fail(kErrArgument, cp::sj("メールの番号が正しくありません"));
    return m_mails[static_cast<size_t>(index - 1)];
}

// Turns indexes that start at 1 into listed mail numbers. Those out of range are passed over,
// unlike in Item, so fetching ahead does not fail because of them.
std::vector<int> Mails::numbersOf(const std::vector<int>& indexes) const
{
    std::vector<int> numbers;
    for (int index : indexes)
        if (index >= 1 && index <= Count())
            numbers.push_back(m_mails[static_cast<size_t>(index - 1)]->m_number);
    return numbers;
}

void Mails::Request(const std::vector<int>& indexes) { m_session->request(numbersOf(indexes)); }

void Mails::Prefetch(const std::vector<int>& indexes) { m_session->prefetch(numbersOf(indexes)); }

// Numbers go along with unique ids, so the removal works in the listing's login as well as after a
// new one.
void Mails::Remove()
{
    std::vector<std::pair<int, std::string>> list;
    for (const auto& mail : m_mails)
        list.emplace_back(mail->m_number, mail->m_uid);
    m_session->remove(list);
}

// ---- Pop3Client ----

struct Pop3Client::State {
    detail::Pop3Settings settings;
    // Shared, because a session held by Mails or Mail objects can outlive the client and still
    // reports through it.
    std::shared_ptr<detail::Status> status = std::make_shared<detail::Status>();
};

Pop3Client::Pop3Client() : m_state(std::make_unique<State>()) {}

Pop3Client::~Pop3Client() { Disconnect(); }

void Pop3Client::SetServer(const std::string& server) { m_state->settings.server = server; }
void Pop3Client::SetPort(long port) { m_state->settings.port = port; }
void Pop3Client::SetUserID(const std::string& user) { m_state->settings.user = user; }
void Pop3Client::SetPassword(const std::string& password) { m_state->settings.password = password; }
void Pop3Client::SetRequireTls(bool require) { m_state->settings.requireTls = require; }
void Pop3Client::SetMaxPartBytes(std::uint64_t bytes) { m_state->settings.maxPartBytes = bytes; }
// Speaks of the current session's last login; false before GetNewMails and after Disconnect or
// Drop.
bool Pop3Client::LoggedInWithTls() const { return m_session && m_session->encryptedLogin(); }
void Pop3Client::SetStatusCallback(StatusCallback callback) { m_state->status->callback = std::move(callback); }
const std::string& Pop3Client::StatusText() const { return m_state->status->text; }

std::shared_ptr<Mails> Pop3Client::GetNewMails()
{
    // The old session says QUIT before the new one logs in, since a POP3 server locks the mailbox
    // for one session at a time. Mails handed out earlier keep the old session, which can log in
    // again when they are used.
    Disconnect();
    removeStaleTempFolders(kTempPrefix);
    const State& state = *m_state;
    m_session = std::make_shared<detail::Pop3Session>(state.settings, state.status);
    auto mails = std::shared_ptr<Mails>(new Mails);
    mails->m_session = m_session;
    for (detail::ListedMail& listed : m_session->list()) {
        try {
            mails->m_mails.push_back(std::shared_ptr<Mail>(
                new Mail(m_session, listed.number, std::move(listed.uid), listed.header, listed.size)));
        } catch (const std::exception&) {
            ++mails->m_skipped; // headers the parser cannot take: the mail stays on the server
        }
    }
    mails->m_skipped += m_session->skipped();
    m_lastMails = mails;
    return mails;
}

void Pop3Client::RemoveOldMails(const QDateTime& date)
{
    // An existing listing is used as it is, so mails that arrived after it are not considered.
    const std::shared_ptr<Mails> mails = m_lastMails ? m_lastMails : GetNewMails();
    std::vector<std::pair<int, std::string>> old;
    for (const auto& mail : mails->m_mails) {
        const QDateTime received = mail->TimeReceived();
        // Mails without a valid date are kept, and so is one received exactly at date. If nothing
        // is old, remove just ends the session.
        if (received.isValid() && received < date)
            old.emplace_back(mail->m_number, mail->m_uid);
    }
    mails->m_session->remove(old);
}

// Unlike Disconnect, this closes the channel without a word to the server, and the session's
// destructor then finds nothing to send. The listing is forgotten too, so RemoveOldMails would
// list anew.
void Pop3Client::Drop()
{
    if (m_session)
        m_session->drop();
    m_session.reset();
    m_lastMails.reset();
}

// Says QUIT at once instead of leaving it to the session's destructor, which may run much later
// while Mail objects still hold the session.
void Pop3Client::Disconnect()
{
    if (m_session)
        m_session->quit();
    m_session.reset();
    m_lastMails.reset();
}

} // namespace tv::inet
