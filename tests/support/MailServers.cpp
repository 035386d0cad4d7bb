/*
 * Sets up real Dovecot and Exim servers in a temporary folder for mail tests and cleans them up
 * again. The constructor makes the folder, and start() then creates a certificate, mailboxes and
 * configurations and launches the servers one after the other, each counting as up once its port
 * accepts a connection. A step that fails records an error text and ends the setup, and the
 * destructor stops whatever was running. Both servers work on the same Maildir folders, so tests
 * can put mail in or read it back directly, and the wait methods poll those folders and the logs.
 */
#include "tests/support/MailServers.h"

#include "tests/support/TestEnv.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tv::test {

namespace fs = std::filesystem;

namespace {

// Binding to port 0 lets the kernel pick a free port, and getsockname reads which one it was. The
// socket is closed again, so nothing reserves the number; ask for it right before the server that
// will use it starts. A failure gives 0.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// A completed connect is enough to tell that something listens; the connection is closed without a
// word of the protocol.
bool accepting(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Starts a program with its output going to a log file; the child's pid.
int spawn(const std::vector<std::string>& argv, const fs::path& log)
{
    // The pointers refer to the caller's strings, which outlive the call, and execv needs the null
    // entry at the end. The array is built before the fork, so the child has no need to allocate
    // memory for it.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    // The parent returns here, also with -1 when the fork failed; the rest runs in the child only.
    if (pid != 0)
        return pid;
    // A test or benchmark killed before its destructor runs takes its servers with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal is sent only for a parent that dies after the request was made. One that
    // died earlier shows up as a changed parent id, and the child leaves by itself.
    if (::getppid() != parent)
        ::_exit(127);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    // Input comes from /dev/null, and the child then gets a process group of its own, so a signal
    // sent to the test's group, such as Ctrl+C in a terminal, does not hit the servers directly.
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::setpgid(0, 0);
    ::execv(args[0], args.data());
    ::_exit(127);
}

int runToEnd(const std::vector<std::string>& argv, const fs::path& log)
{
    const int pid = spawn(argv, log);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal has no exit code and gives -1, which callers comparing with 0
    // treat as failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string dovecotConf(const fs::path& root, int port, bool apop, const std::string& tlsAddress,
                        const std::string& internalUser, const std::string& loginUser, unsigned firstUid)
{
    // Port 0 switches Dovecot's POP3S listener off. With a TLS address it listens there on the
    // standard port, while plain POP3 stays on its own port and address.
    const std::string pop3s =
        tlsAddress.empty() ? "    port = 0\n" : "    address = " + tlsAddress + "\n    port = 995\n    ssl = yes\n";
    const std::string r = root.string();
    // One passwd file serves both the password check and the lookup of ids and home folder. The
    // empty chroot settings let the services run without root rights, and plaintext logins are
    // allowed because the tests also connect without TLS.
    return "protocols = pop3\n"
           "listen = 127.0.0.1\n"
           "base_dir = " +
           r +
           "/dovecot-run\n"
           "state_dir = " +
           r +
           "/dovecot-run\n"
           "log_path = " +
           r +
           "/dovecot.log\n"
           "ssl = yes\n"
           "ssl_cert = <" +
           r +
           "/cert.pem\n"
           "ssl_key = <" +
           r +
           "/key.pem\n"
           "disable_plaintext_auth = no\n"
           "auth_mechanisms = plain login" +
           (apop ? " apop" : "") +
           "\n"
           "auth_verbose = yes\n"
           "default_internal_user = " +
           internalUser +
           "\n"
           "default_login_user = " +
           loginUser +
           "\n"
           "first_valid_uid = " +
           std::to_string(firstUid) +
           "\n"
           "mail_location = maildir:~/Maildir\n"
           "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
           r +
           "/passwd\n}\n"
           "userdb {\n  driver = passwd-file\n  args = " +
           r +
           "/passwd\n}\n"
           "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " +
           std::to_string(port) + "\n  }\n  inet_listener pop3s {\n" + pop3s +
           "  }\n}\n"
           "service anvil {\n  chroot =\n}\n"
           "service stats {\n  chroot =\n}\n";
}

std::string eximConf(const fs::path& root, const std::string& user, const std::string& group, bool heloOnly)
{
    // An old server: EHLO refused (so no STARTTLS and no AUTH), mail taken without a login.
    const std::string helo = heloOnly ? "acl_smtp_helo = acl_check_helo\n" : "";
    // Exim leaves text between the two \N marks unexpanded, so the pattern keeps its caret; (?i)
    // makes the match ignore case. EHLO is denied and HELO falls through to accept.
    const std::string heloAcl =
        heloOnly ? "acl_check_helo:\n  deny condition = ${if match{$smtp_command}{\\N^(?i)ehlo\\N}}\n  accept\n" : "";
    // This rule stands before the recipient check, so a client that has not logged in is refused
    // whatever recipient it names. It has to go for the old server, where no login is offered.
    const std::string authRule =
        heloOnly ? "" : "  deny message = authentication required\n       !authenticated = *\n";
    const std::string r = root.string();
    const std::string u = MailServers::kUser, o = MailServers::kOtherUser, p = MailServers::kPassword;
    // Two logins are accepted for sending: the mailbox user's and a separate one that has no
    // mailbox here. The other mailbox user can receive but not log in to SMTP.
    const std::string su = MailServers::kSmtpUser, sp = MailServers::kSmtpPassword;
    // The %s in the log path becomes main or panic, giving the mainlog and paniclog read further
    // down. Verifying a recipient runs the router, so anyone but the two mailbox users is refused
    // during the dialogue and no bounce arises. The delivery path uses $local_part_data, the value
    // matched against the router's list, because Exim does not accept the sender-supplied
    // $local_part in a file name. PLAIN sends an authorisation id first, so its name and password
    // are $auth2 and $auth3, where LOGIN has $auth1 and $auth2.
    return "primary_hostname = localhost\n"
           "qualify_domain = " +
           std::string(MailServers::kDomain) +
           "\n"
           "spool_directory = " +
           r +
           "/exim\n"
           "log_file_path = " +
           r +
           "/exim/%slog\n"
           "exim_user = " +
           user +
           "\n"
           "exim_group = " +
           group +
           "\n"
           "never_users =\n"
           "local_interfaces = 127.0.0.1\n"
           "tls_certificate = " +
           r +
           "/exim/cert.pem\n"
           "tls_privatekey = " +
           r +
           "/exim/key.pem\n"
           "tls_advertise_hosts = *\n"
           "tls_on_connect_ports = 465\n"
           "auth_advertise_hosts = *\n"
           "host_lookup =\n"
           "rfc1413_hosts =\n"
           // Deliver every mail at once, however many one connection hands over (Exim would queue
           // them after the tenth, and no queue runner is started).
           "smtp_accept_queue_per_connection = 0\n"
           "acl_smtp_rcpt = acl_check_rcpt\n" +
           helo +
           "keep_environment =\n"
           "\nbegin acl\n" +
           heloAcl + "acl_check_rcpt:\n" + authRule +
           "  require verify = recipient\n"
           "  accept\n"
           "\nbegin routers\n"
           "local_user:\n"
           "  driver = accept\n"
           "  local_parts = " +
           u + " : " + o +
           "\n"
           "  domains = localhost : " +
           MailServers::kDomain +
           "\n"
           "  transport = maildir_delivery\n"
           "\nbegin transports\n"
           "maildir_delivery:\n"
           "  driver = appendfile\n"
           "  directory = " +
           r +
           "/mail/${local_part_data}/Maildir\n"
           "  maildir_format\n"
           "  create_directory\n"
           "  user = " +
           user +
           "\n"
           "  group = " +
           group +
           "\n"
           "  mode = 0600\n"
           "  delivery_date_add = false\n"
           "  envelope_to_add = false\n"
           "  return_path_add\n"
           "\nbegin authenticators\n"
           "cram:\n"
           "  driver = cram_md5\n"
           "  public_name = CRAM-MD5\n"
           "  server_secret = ${if eq{$auth1}{" +
           u + "}{" + p + "}{${if eq{$auth1}{" + su + "}{" + sp +
           "}fail}}}\n"
           "  server_set_id = $auth1\n"
           "plain:\n"
           "  driver = plaintext\n"
           "  public_name = PLAIN\n"
           "  server_prompts = :\n"
           "  server_condition = ${if or{{and{{eq{$auth2}{" +
           u + "}}{eq{$auth3}{" + p +
           "}}}}"
           "{and{{eq{$auth2}{" +
           su + "}}{eq{$auth3}{" + sp +
           "}}}}}}\n"
           "  server_set_id = $auth2\n"
           "login:\n"
           "  driver = plaintext\n"
           "  public_name = LOGIN\n"
           "  server_prompts = Username:: : Password::\n"
           "  server_condition = ${if or{{and{{eq{$auth1}{" +
           u + "}}{eq{$auth2}{" + p +
           "}}}}"
           "{and{{eq{$auth1}{" +
           su + "}}{eq{$auth2}{" + sp +
           "}}}}}}\n"
           "  server_set_id = $auth1\n";
}

} // namespace

MailServers::MailServers() : MailServers(Options{}) {}

MailServers::MailServers(Options options) : m_options(options)
{
    // As root the servers run as other users, who must reach the folder: /tmp, whatever TMPDIR says.
    const fs::path base = ::geteuid() == 0 ? fs::path("/tmp") : fs::temp_directory_path();
    std::string tmpl = (base / "tavrel-mail-servers-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so the string holds the real folder
    // name afterwards.
    if (!::mkdtemp(tmpl.data())) {
        m_error = "cannot make the server folder";
        return;
    }
    // Set only once the folder exists; the destructor takes an empty root to mean that there is
    // nothing to delete.
    m_root = tmpl;
    start();
}

MailServers::~MailServers()
{
    // The servers write into the folder, so both are stopped before it is removed. A server that
    // never started has pid 0 and is skipped, and the error code keeps the removal from throwing
    // in a destructor.
    stopProcess(m_eximPid);
    stopProcess(m_dovecotPid);
    std::error_code ec;
    if (!m_root.empty())
        fs::remove_all(m_root, ec);
}

void MailServers::start()
{
    // As root the mailboxes and Exim's files belong to the "mail" user (neither server delivers as
    // root); otherwise everything runs as the calling user.
    std::string owner, group, internalUser, loginUser;
    // Dovecot refuses users whose id is below this limit. The mail user has a low system id, so as
    // root the limit drops to 1; otherwise it becomes the caller's own id.
    unsigned firstUid = 1;
    if (::geteuid() == 0) {
        const passwd* mail = ::getpwnam("mail");
        if (!mail) {
            m_error = "the user mail is needed";
            return;
        }
        // getpwnam returns a pointer to storage that the next lookup may overwrite, so the ids are
        // copied before the other users are checked.
        m_uid = mail->pw_uid;
        m_gid = mail->pw_gid;
        if (!::getpwnam("dovecot") || !::getpwnam("dovenull")) {
            m_error = "the users dovecot and dovenull are needed";
            return;
        }
        owner = "mail";
        group = ::getgrgid(m_gid) ? ::getgrgid(m_gid)->gr_name : "mail";
        internalUser = "dovecot";
        loginUser = "dovenull";
    } else {
        m_uid = ::getuid();
        m_gid = ::getgid();
        const passwd* me = ::getpwuid(m_uid);
        owner = internalUser = loginUser = me ? me->pw_name : "";
        group = ::getgrgid(m_gid) ? ::getgrgid(m_gid)->gr_name : owner;
        firstUid = m_uid;
    }
    if (m_options.tlsPorts) {
        if (::geteuid() != 0) {
            m_error = "ports 995 and 465 need root";
            return;
        }
        // The TLS ports are fixed, so test processes running side by side are kept apart by their
        // loopback address. The last number runs from 2 to 251: pid 1234 gives 1234 % 250 + 2 =
        // 236. It is never 1, the address of the plain ports.
        m_tlsAddress = "127.0.0." + std::to_string(2 + ::getpid() % 250);
    }
    // mkdtemp gives access to the owner alone, but servers running as other users have to read and
    // enter the folder.
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(m_root / "mail");
    fs::create_directories(m_root / "exim");
    const fs::path log = m_root / "setup.log";
    // One certificate serves both servers. It names localhost and the plain loopback address, and
    // the TLS address only when there is one, so a client that checks the name succeeds on either.
    if (runToEnd({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", (m_root / "key.pem").string(), "-out", (m_root / "cert.pem").string(), "-days",
                  "2", "-subj", "/CN=localhost", "-addext",
                  "subjectAltName=DNS:localhost,IP:127.0.0.1" + (m_tlsAddress.empty() ? "" : ",IP:" + m_tlsAddress)},
                 log) != 0) {
        m_error = "openssl could not make the certificate: " + readFile(log);
        return;
    }
    // Exim gets copies because its files are handed to the mail user below, while the originals
    // keep the owner that Dovecot reads them with.
    fs::copy_file(m_root / "cert.pem", m_root / "exim" / "cert.pem");
    fs::copy_file(m_root / "key.pem", m_root / "exim" / "key.pem");
    std::string passwd;
    for (const char* user : {kUser, kOtherUser}) {
        // The fields are name, password, uid, gid, an empty comment, home folder and an empty
        // shell. The home is the parent of the Maildir folder, since the Dovecot configuration
        // looks for ~/Maildir.
        passwd += std::string(user) + ":{PLAIN}" + kPassword + ":" + std::to_string(m_uid) + ":" +
                  std::to_string(m_gid) + "::" + maildir(user).parent_path().string() + "::\n";
        // A Maildir consists of these three folders. Making them here lets deliver() work before a
        // server has touched the mailbox.
        fs::create_directories(maildir(user) / "new");
        fs::create_directories(maildir(user) / "cur");
        fs::create_directories(maildir(user) / "tmp");
    }
    writeFile(m_root / "passwd", passwd);
    // The iterator visits what lies below the mail folder but not the folder itself, which is
    // therefore in the list that follows. Ownership is changed after all of it has been created.
    for (const auto& entry : fs::recursive_directory_iterator(m_root / "mail"))
        (void)::chown(entry.path().c_str(), m_uid, m_gid);
    for (const fs::path& p :
         {m_root / "mail", m_root / "exim", m_root / "exim" / "cert.pem", m_root / "exim" / "key.pem"})
        (void)::chown(p.c_str(), m_uid, m_gid);

    m_pop3Port = freePort();
    writeFile(m_root / "dovecot.conf",
              dovecotConf(m_root, m_pop3Port, m_options.apop, m_tlsAddress, internalUser, loginUser, firstUid));
    // -F keeps Dovecot in the foreground, so the pid from spawn is the server's own and can be
    // waited for and stopped. Exim gets -bdf below for the same reason.
    if (!startProcess({"/usr/sbin/dovecot", "-F", "-c", (m_root / "dovecot.conf").string()}, m_pop3Port, m_dovecotPid,
                      "dovecot"))
        return;
    if (!m_options.smtp)
        return;
    m_smtpPort = freePort();
    writeFile(m_root / "exim.conf", eximConf(m_root, owner, group, m_options.heloOnly));
    // The leading "<;" makes the semicolon Exim's list separator, and the part after an address's
    // last dot is the port. With a TLS address Exim thus listens on two sockets, and the
    // configuration starts TLS at once on port 465.
    const std::string listen = m_tlsAddress.empty()
                                   ? std::to_string(m_smtpPort)
                                   : "<; 127.0.0.1." + std::to_string(m_smtpPort) + " ; " + m_tlsAddress + ".465";
    startProcess({"/usr/sbin/exim4", "-bdf", "-oX", listen, "-C", (m_root / "exim.conf").string()}, m_smtpPort,
                 m_eximPid, "exim");
}

// Launches a server and tries its port up to 200 times with pauses of 50 ms, about ten seconds.
// True means that the port accepts connections; otherwise the error text is set.
bool MailServers::startProcess(const std::vector<std::string>& argv, int port, int& pid, const std::string& name)
{
    if (::access(argv.front().c_str(), X_OK) != 0) {
        m_error = argv.front() + " is not installed (scripts/install-deps.sh)";
        return false;
    }
    pid = spawn(argv, m_root / (name + ".out"));
    for (int i = 0; i < 200; ++i) {
        if (accepting(port))
            return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The process has ended and been reaped, so its number may be given to another one; 0
            // keeps stopProcess from signalling it. After a mere timeout the pid stays and the
            // destructor ends the server.
            pid = 0;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The message gathers the program's output and both servers' logs, whichever of them failed.
    m_error = name + " did not start: " + readFile(m_root / (name + ".out")) + readFile(m_root / "dovecot.log") +
              readFile(m_root / "exim" / "paniclog");
    return false;
}

void MailServers::stopProcess(int& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // The server has about five seconds, 100 checks of 50 ms, to end after SIGTERM. Then it is
    // killed and waited for without a limit, so no zombie stays behind. The pid becomes 0 on
    // either way out, which makes a second call harmless.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    pid = 0;
}

fs::path MailServers::maildir(const std::string& user) const { return m_root / "mail" / user / "Maildir"; }

void MailServers::deliver(const std::string& user, const std::string& raw)
{
    // The counter is shared by all objects in the process and, with the time and the pid, keeps
    // names apart: the third mail of process 42 at second 1700000000 is named
    // 1700000000.M3P42.tavrel.
    static int counter = 0;
    const std::string name = std::to_string(::time(nullptr)) + ".M" + std::to_string(++counter) + "P" +
                             std::to_string(::getpid()) + ".tavrel";
    // The mail is written in tmp and given to the server's user there. Only the finished file is
    // renamed into new, which is one atomic step within a file system, so the POP3 server never
    // picks up half a mail.
    const fs::path tmp = maildir(user) / "tmp" / name;
    writeFile(tmp, raw);
    (void)::chown(tmp.c_str(), m_uid, m_gid);
    fs::rename(tmp, maildir(user) / "new" / name);
}

// Deletes the mails whose raw text, headers included, contains the given text, and returns how
// many went. An empty text matches every mail.
int MailServers::removeMails(const std::string& user, const std::string& text)
{
    int removed = 0;
    // New mails wait in new and move to cur once a server has seen them, so both are searched. The
    // error code makes a folder that cannot be opened count as empty.
    for (const char* sub : {"new", "cur"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(maildir(user) / sub, ec))
            if (readFile(entry.path()).find(text) != std::string::npos && fs::remove(entry.path(), ec))
                ++removed;
    }
    return removed;
}

std::vector<std::string> MailServers::mailbox(const std::string& user) const
{
    std::vector<fs::path> files;
    for (const char* sub : {"new", "cur"}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(maildir(user) / sub, ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    // Sorted by file name alone: with the whole path, everything in cur would come before
    // everything in new. Names made by deliver() begin with the time in seconds, so mails from
    // different seconds come out in order of delivery.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    std::vector<std::string> mails;
    for (const fs::path& f : files)
        mails.push_back(readFile(f));
    return mails;
}

namespace {

// The condition is tested before the first pause and once more at the limit: a timeout of 100
// allows tests at 0, 50 and 100 ms. Only the pauses are counted, so a slow condition makes the
// real wait longer.
template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

// Having more mails than asked for also counts, and mails already in the mailbox are included, so
// count must cover those too.
bool MailServers::waitForMails(const std::string& user, size_t count, int timeoutMs) const
{
    return waitUntil([&] { return mailbox(user).size() >= count; }, timeoutMs);
}

bool MailServers::waitForDeliveries(int timeoutMs) const
{
    // A mail Exim has accepted keeps its header file ("…-H") in the spool's input folder until it is
    // delivered.
    const fs::path input = m_root / "exim" / "input";
    return waitUntil(
        [&] {
            std::error_code error;
            // The walk includes subfolders. Without an input folder the loop does not run and the
            // answer is true, as nothing is waiting. An entry that vanishes during the walk sets
            // the error code and does not throw.
            for (fs::recursive_directory_iterator it(input, error), end; !error && it != end; it.increment(error)) {
                const std::string name = it->path().filename().string();
                if (name.size() > 2 && name.compare(name.size() - 2, 2, "-H") == 0)
                    return false;
            }
            return true;
        },
        timeoutMs);
}

// Each round searches the whole log from its start, so a line left by an earlier session satisfies
// the wait at once; choose a text that only the awaited event writes.
bool MailServers::waitForPop3Log(std::string_view text, int timeoutMs) const
{
    return waitUntil([&] { return pop3Log().find(text) != std::string::npos; }, timeoutMs);
}

bool MailServers::waitForSmtpLog(std::string_view text, int timeoutMs) const
{
    return waitUntil([&] { return smtpLog().find(text) != std::string::npos; }, timeoutMs);
}

std::string MailServers::pop3Log() const { return readFile(m_root / "dovecot.log"); }
std::string MailServers::smtpLog() const { return readFile(m_root / "exim" / "mainlog"); }

} // namespace tv::test
