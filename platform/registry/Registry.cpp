/*
 * Keeps a registry in two text files, one for the user and one for the machine, and serves the
 * Windows registry calls from parsed copies in memory. Reads go through describe and withKey,
 * which reload a hive when its file's stamp has changed. Changes go through updateUser, which
 * rereads the user file under a file lock, edits that copy, replaces the file and then the cache;
 * the machine hive is not written. g_mutex guards caches and handles and is not recursive, so code
 * running under it must not call describe, newHandle or updateUser.
 */
#include "platform/registry/Registry.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <sys/stat.h>

// Store file format, one item a line (CR LF or LF):
//   ; comment
//   [Software\QRW\Tavrel\Settings]        a key; '\' separates names
//   "Name"=sz:"text"                      REG_SZ (the data is text plus one NUL)
//   "Name"=dword:0000002a                 REG_DWORD of 4 bytes
//   "Name"=multi_sz:"a%00b%00%00"         REG_MULTI_SZ, the data as it is
//   "Name"=hex(3):01,ff                   any other type or form
//   @=sz:"text"                           the default value
// Control bytes, DEL, '%' and '"' (and '\' inside key names) are written as %HH; other bytes,
// code page 932 included, stand as they are. Lines that do not parse are skipped.

namespace tv::reg {

namespace fs = std::filesystem;

namespace {

// An empty name is the default value. The data holds the raw bytes, including the closing NUL of a
// string.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;
};

struct Key {
    std::string path; // as first written, components joined by '\'
    // The order is the one in which the values were added; RegEnumValue takes its index from it.
    std::vector<Value> values;
};

// Keys by folded path. The root key has the empty path and always exists.
using Hive = std::map<std::string, Key>;

std::string fold(std::string_view s) { return cp::foldAscii(s); }

// Splits a key path on '\' separators (not trail bytes); empty names are dropped.
std::vector<std::string> splitPath(std::string_view path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // A trail byte in code page 932 can be 0x5C, the same as '\': 表 is 95 5C. Copying both
        // bytes together keeps such a name in one piece.
        if (cp::isLeadByte(c) && i + 1 < path.size()) {
            cur += path[i];
            cur += path[++i];
        } else if (c == '\\') {
            if (!cur.empty())
                parts.push_back(std::move(cur));
            // A moved-from string has no specified content, so it has to be cleared before the
            // next name is collected.
            cur.clear();
        } else {
            cur += path[i];
        }
    }
    if (!cur.empty())
        parts.push_back(std::move(cur));
    return parts;
}

// Joins the first count names; a count of 0 gives the empty path of the root.
std::string joinPath(const std::vector<std::string>& parts, size_t count)
{
    std::string s;
    for (size_t i = 0; i < count; ++i) {
        if (i)
            s += '\\';
        s += parts[i];
    }
    return s;
}

// A key name: not empty, no NUL, and no lead byte without its trail byte (which would swallow the
// separator that follows).
bool validKeyName(std::string_view name)
{
    if (name.empty())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\0')
            return false;
        if (cp::isLeadByte(static_cast<unsigned char>(name[i])) && ++i == name.size())
            return false;
    }
    return true;
}

// The path of sub below parent; nullopt when sub holds an invalid name.
std::optional<std::string> childPath(const std::string& parent, std::string_view sub)
{
    // Splitting drops empty names, so "\A\\B\" below the root becomes "A\B". An empty sub gives
    // the parent's own path, which lets a caller open the same key again.
    std::vector<std::string> parts = splitPath(parent);
    for (auto& p : splitPath(sub)) {
        if (!validKeyName(p))
            return std::nullopt;
        parts.push_back(std::move(p));
    }
    return joinPath(parts, parts.size());
}

// Adds a key and its missing parents; returns true when the key itself was new.
bool addKey(Hive& hive, const std::string& path)
{
    const std::vector<std::string> parts = splitPath(path);
    bool created = false;
    // For "A\B" the turns add "", "A" and "A\B", so created ends with the answer for the key
    // itself. try_emplace leaves existing keys with their values and first spelling. Adding the
    // parents too is what lets RegEnumKey reach a deep key level by level.
    for (size_t n = 0; n <= parts.size(); ++n) {
        const std::string p = joinPath(parts, n);
        created = hive.try_emplace(fold(p), Key{p, {}}).second;
    }
    return created;
}

// The pointer leads into key.values, so adding or erasing a value can invalidate it.
Value* findValue(Key& key, std::string_view name)
{
    const std::string f = fold(name);
    for (auto& v : key.values)
        if (fold(v.name) == f)
            return &v;
    return nullptr;
}

// True for descendants at any depth. The test for '\' keeps siblings with a common start apart:
// below "a\b", "a\b\c" passes and "a\bc" does not.
bool isChildOf(const std::string& foldedPath, const std::string& foldedParent)
{
    if (foldedParent.empty())
        return !foldedPath.empty();
    return foldedPath.size() > foldedParent.size() && foldedPath.compare(0, foldedParent.size(), foldedParent) == 0 &&
           foldedPath[foldedParent.size()] == '\\';
}

// ---- text form -------------------------------------------------------------------------------

const char kHex[] = "0123456789ABCDEF";

std::string escape(std::string_view s, bool keyName)
{
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        // The comparison needs the unsigned byte, as a signed one would put code page 932 bytes
        // below 0x20. Escaping line ends keeps an item on one line, and escaping '"' lets
        // takeQuoted stop at the first quote it meets. In a key name the trail byte of 表 is
        // written as %5C, so parseHive does not take it for a separator.
        if (c < 0x20 || c == 0x7F || c == '%' || c == '"' || (keyName && (c == '\\' || c == ']'))) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must be there: "%41" gives "A", while "%4" refuses the whole text and not
        // just the escape.
        if (i + 2 >= s.size())
            return std::nullopt;
        const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// A quoted field at the start of s: its unescaped text; s is advanced past the closing quote.
std::optional<std::string> takeQuoted(std::string_view& s)
{
    if (s.empty() || s.front() != '"')
        return std::nullopt;
    // A quote inside the text stands as %22, so the next '"' is the closing one.
    const size_t end = s.find('"', 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    auto text = unescape(s.substr(1, end - 1));
    s.remove_prefix(end + 1);
    return text;
}

std::string formatValue(const Value& v)
{
    std::string line = v.name.empty() ? "@=" : "\"" + escape(v.name, false) + "\"=";
    // The readable forms are used only when parseValue can rebuild the same bytes from them. A
    // REG_DWORD that is not 4 bytes long or a REG_SZ without a closing NUL falls through to the
    // hex form, which also keeps the type number.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        DWORD d;
        std::memcpy(&d, v.data.data(), 4);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", d);
        line += buf;
    } else if (v.type == REG_SZ && !v.data.empty() && v.data.back() == '\0') {
        // Just one NUL is cut off, the one parseValue adds again. Data "a" followed by two NULs
        // becomes sz:"a%00" and comes back unchanged.
        line += "sz:\"" + escape(std::string_view(v.data).substr(0, v.data.size() - 1), false) + "\"";
    } else if (v.type == REG_MULTI_SZ) {
        line += "multi_sz:\"" + escape(v.data, false) + "\"";
    } else {
        // Type 3 with the bytes 01 and FF gives hex(3):01,FF; empty data leaves nothing after the
        // colon.
        line += "hex(" + std::to_string(v.type) + "):";
        for (size_t i = 0; i < v.data.size(); ++i) {
            if (i)
                line += ',';
            const auto c = static_cast<unsigned char>(v.data[i]);
            line += kHex[c >> 4];
            line += kHex[c & 15];
        }
    }
    return line;
}

std::optional<Value> parseValue(std::string_view s)
{
    Value v;
    if (s.starts_with("@=")) {
        s.remove_prefix(2);
    } else {
        auto name = takeQuoted(s);
        // An empty quoted name is refused, so the default value has "@=" as its one spelling.
        if (!name || name->empty() || !s.starts_with('='))
            return std::nullopt;
        v.name = std::move(*name);
        s.remove_prefix(1);
    }
    if (s.starts_with("dword:")) {
        s.remove_prefix(6);
        // Eight digits fill 32 bits, so the sum below cannot overflow. Fewer are accepted: "2a"
        // gives 42.
        if (s.empty() || s.size() > 8)
            return std::nullopt;
        DWORD d = 0;
        for (const char c : s) {
            const int h = hexDigit(c);
            if (h < 0)
                return std::nullopt;
            d = d * 16 + static_cast<DWORD>(h);
        }
        v.type = REG_DWORD;
        v.data.assign(reinterpret_cast<const char*>(&d), 4);
    } else if (s.starts_with("sz:") || s.starts_with("multi_sz:")) {
        v.type = s.front() == 's' ? REG_SZ : REG_MULTI_SZ;
        s.remove_prefix(v.type == REG_SZ ? 3 : 9);
        auto text = takeQuoted(s);
        // Text after the closing quote makes the line invalid.
        if (!text || !s.empty())
            return std::nullopt;
        v.data = std::move(*text);
        if (v.type == REG_SZ)
            v.data += '\0';
    } else if (s.starts_with("hex(")) {
        s.remove_prefix(4);
        const size_t close = s.find("):");
        // The largest 32-bit type, 4294967295, has ten digits. The limit also keeps the wider sum
        // below from overflowing before it is compared.
        if (close == std::string_view::npos || close == 0 || close > 10)
            return std::nullopt;
        unsigned long long type = 0;
        for (const char c : s.substr(0, close)) {
            if (c < '0' || c > '9')
                return std::nullopt;
            type = type * 10 + static_cast<unsigned>(c - '0');
        }
        if (type > 0xFFFFFFFFull)
            return std::nullopt;
        v.type = static_cast<DWORD>(type);
        s.remove_prefix(close + 2);
        while (!s.empty()) {
            if (s.size() < 2 || hexDigit(s[0]) < 0 || hexDigit(s[1]) < 0)
                return std::nullopt;
            v.data += static_cast<char>(hexDigit(s[0]) * 16 + hexDigit(s[1]));
            s.remove_prefix(2);
            if (!s.empty()) {
                // A comma must have another byte after it, so "01,ff" is read and "01," is
                // refused.
                if (s.front() != ',' || s.size() == 1)
                    return std::nullopt;
                s.remove_prefix(1);
            }
        }
    } else {
        return std::nullopt;
    }
    return v;
}

Hive parseHive(std::string_view text)
{
    Hive hive;
    addKey(hive, {});
    // Null until a good heading is read and again after a damaged one, so the values below a
    // damaged heading are dropped and not given to the key before it.
    Key* current = nullptr;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // Without a final line end, eol is npos and the rest of the text is the last line; eol + 1
        // would wrap to 0 and the loop would not end.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            current = nullptr;
            if (line.size() < 2 || line.back() != ']')
                continue;
            std::vector<std::string> parts;
            bool ok = true;
            std::string_view body = line.substr(1, line.size() - 2);
            while (ok) {
                // The split comes before unescaping. A '\' written as %5C inside a two-byte
                // character is still hidden here and turns up only within its own part.
                const size_t sep = body.find('\\');
                auto part = unescape(body.substr(0, sep));
                // An escaped '\' belongs to a name only as a trail byte; one that would split the
                // name makes the line damaged, never a key somewhere else.
                ok = part.has_value() &&
                     (part->empty() || (validKeyName(*part) && splitPath(*part) == std::vector<std::string>{*part}));
                if (ok && !part->empty())
                    parts.push_back(std::move(*part));
                if (sep == std::string_view::npos)
                    break;
                body.remove_prefix(sep + 1);
            }
            if (!ok)
                continue;
            const std::string path = joinPath(parts, parts.size());
            addKey(hive, path);
            // addKey has just made sure the key exists. A heading that occurs twice, in whatever
            // ASCII case, leads to the same key, and "[]" leads to the root.
            current = &hive[fold(path)];
            continue;
        }
        if (!current)
            continue;
        if (auto v = parseValue(line)) {
            // When a name occurs twice the later line wins, in the place of the earlier one.
            if (Value* old = findValue(*current, v->name))
                *old = std::move(*v);
            else
                current->values.push_back(std::move(*v));
        }
    }
    return hive;
}

std::string formatHive(const Hive& hive)
{
    std::string out = "; Tavrel registry\n";
    for (const auto& [folded, key] : hive) {
        // parseHive adds the root by itself, so an empty root needs no heading. Other keys get one
        // even without values, or they would be lost at the next load.
        if (folded.empty() && key.values.empty())
            continue;
        out += "\n[";
        // The names are escaped one by one, since escaping the joined path would turn its
        // separators into %5C as well.
        const std::vector<std::string> parts = splitPath(key.path);
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i)
                out += '\\';
            out += escape(parts[i], true);
        }
        out += "]\n";
        for (const auto& v : key.values)
            out += formatValue(v) + "\n";
    }
    return out;
}

// ---- the two hives ---------------------------------------------------------------------------

struct FileStamp {
    // Tells whether a cached hive still matches its source. Device, inode, size and time reveal a
    // replaced or edited file, path reveals a change of location, and extra holds an input that is
    // not in the file.
    fs::path path;
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    std::string extra;

    bool operator==(const FileStamp& o) const
    {
        return path == o.path && exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && extra == o.extra;
    }
};

FileStamp stampOf(const fs::path& path, std::string extra = {})
{
    FileStamp s;
    s.path = path;
    s.extra = std::move(extra);
    struct stat st {};
    // When stat fails, exists stays false and the numbers stay 0. Two stamps of a missing file are
    // therefore equal, and the cached hive is kept until the file appears.
    if (::stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

std::mutex g_mutex; // guards the caches and the handle set
// Empty until the hive is first loaded, which forces that load.
std::optional<FileStamp> g_userStamp, g_machineStamp;
Hive g_user, g_machine;
std::set<KeyObject*> g_handles;

Hive loadHiveFile(const fs::path& path)
{
    const auto bytes = os::readWholeFile(path);
    // A file that cannot be read gives a hive with nothing but the root key.
    return parseHive(bytes ? *bytes : std::string());
}

// Sets a REG_SZ value, adding the closing NUL, and replaces one of the same name that came from
// the file.
void addString(Hive& hive, const std::string& keyPath, const std::string& name, const std::string& text)
{
    addKey(hive, keyPath);
    Key& key = hive[fold(keyPath)];
    Value v{name, REG_SZ, text + '\0'};
    if (Value* old = findValue(key, name))
        *old = std::move(v);
    else
        key.values.push_back(std::move(v));
}

// Caller holds g_mutex.
const Hive& userHive()
{
    // The stamp is taken before the file is read. If the file changes in between, the stored stamp
    // is the older one and the next call loads again; the other order could keep old content under
    // a new stamp.
    const FileStamp stamp = stampOf(userStorePath());
    if (!g_userStamp || !(*g_userStamp == stamp)) {
        g_user = loadHiveFile(stamp.path);
        g_userStamp = stamp;
    }
    return g_user;
}

// Caller holds g_mutex.
const Hive& machineHive()
{
    const fs::path install = os::installDir();
    // The values added below depend on the install folder, so it is part of the stamp and a change
    // of folder rebuilds the hive.
    const FileStamp stamp = stampOf(machineStorePath(), install.string());
    if (!g_machineStamp || !(*g_machineStamp == stamp)) {
        g_machine = loadHiveFile(stamp.path);
        const std::string dirs = kProductDirectoriesKey;
        // These values are set after the load, so they override those of the same name in the
        // file; they exist only in memory.
        addString(g_machine, dirs, "ProductDir", os::fromFsPath(install));
        addString(g_machine, dirs, "ProductFile", "tavrel");
        addString(g_machine, dirs, "Manual", os::fromFsPath(install / "manual"));
        g_machineStamp = stamp;
    }
    return g_machine;
}

// Runs edit on the current user hive under the store lock and writes the result back when the
// edit succeeds and changed something.
LSTATUS updateUser(const std::function<LSTATUS(Hive&, bool& changed)>& edit)
{
    // The caller must not hold g_mutex, which is taken further down.
    const fs::path path = userStorePath();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    // The lock is on a neighbouring file, user.reg.lock, because the store file itself is replaced
    // by each write.
    os::FileLock lock(fs::path(path).concat(".lock"));
    if (!lock.locked())
        return ERROR_WRITE_FAULT;
    // The edit starts from the file as it is now, not from the cache, so changes another process
    // has written since the last load are kept. Being a separate copy, it can be given up on
    // failure without touching g_user.
    Hive hive = loadHiveFile(path);
    bool changed = false;
    const LSTATUS rc = edit(hive, changed);
    if (rc != ERROR_SUCCESS || !changed)
        return rc;
    if (!os::replaceFile(path, formatHive(hive), 0600, os::Sync::Deferrable))
        return ERROR_WRITE_FAULT;
    // The mutex is taken only after the file is written, so readers in other threads do not wait
    // for the disk. The new stamp is taken while the store lock object is still alive, and it
    // spares the next read a reload.
    std::lock_guard guard(g_mutex);
    g_user = std::move(hive);
    g_userStamp = stampOf(path);
    return ERROR_SUCCESS;
}

} // namespace

// A handle names its key by path and does not point into a hive, as a reload or an update replaces
// the whole hive. It can therefore outlive its key, and calls through it then return
// ERROR_FILE_NOT_FOUND.
struct KeyObject {
    bool machine = false;
    bool writable = false;
    std::string path;
};

namespace {

bool isRoot(HKEY key) { return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE; }

// Root, path and access of a handle; nullopt for an unknown handle.
std::optional<KeyObject> describe(HKEY key)
{
    // The predefined roots are not in g_handles and have to be recognised first.
    if (key == HKEY_CURRENT_USER)
        return KeyObject{false, true, {}};
    if (key == HKEY_LOCAL_MACHINE)
        return KeyObject{true, false, {}};
    std::lock_guard guard(g_mutex);
    // Only the pointer's value is looked up, so a closed handle is refused without being read.
    if (!g_handles.count(key))
        return std::nullopt;
    // The caller gets a copy and can go on using it when another thread closes the handle.
    return *key;
}

// Looks a key up in its hive under g_mutex and hands it to fn; ERROR_FILE_NOT_FOUND when the key
// no longer exists.
LSTATUS withKey(const KeyObject& k, const std::function<LSTATUS(const Hive&, const Key&)>& fn)
{
    std::lock_guard guard(g_mutex);
    const Hive& hive = k.machine ? machineHive() : userHive();
    const auto it = hive.find(fold(k.path));
    if (it == hive.end())
        return ERROR_FILE_NOT_FOUND;
    // fn runs with g_mutex held, and its references are good only until it returns; what is needed
    // later must be copied out.
    return fn(hive, it->second);
}

HKEY newHandle(KeyObject k)
{
    auto* h = new KeyObject(std::move(k));
    std::lock_guard guard(g_mutex);
    // The handle stays valid until RegCloseKey removes it from the set and deletes it.
    g_handles.insert(h);
    return h;
}

std::string valueName(const char* name) { return name ? std::string(name) : std::string(); }

} // namespace

fs::path userStorePath()
{
    fs::path base;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME; /home/u gives
    // /home/u/.config/QRW/user.reg. The variables are read at each call, and since the path is
    // part of the stamp, a change makes userHive load the other file.
    if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c == '/')
        base = c;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = fs::path(h) / ".config";
    else
        base = "/tmp";
    return base / "QRW" / "user.reg";
}

fs::path machineStorePath() { return os::installDir() / "hklm.reg"; }

LSTATUS RegOpenKeyEx(HKEY root, const char* subKey, DWORD, REGSAM sam, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto parent = describe(root);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    const auto path = childPath(parent->path, subKey ? subKey : "");
    if (!path)
        return ERROR_INVALID_PARAMETER;
    // Write access follows from the root and sam alone: a key opened for reading can still open a
    // writable subkey, while machine keys are read-only whatever sam asks for.
    KeyObject k{parent->machine, !parent->machine && (sam & KEY_SET_VALUE) != 0, *path};
    // The empty function makes this a plain test for existence. newHandle follows only after
    // withKey has released g_mutex.
    const LSTATUS rc = withKey(k, [](const Hive&, const Key&) { return ERROR_SUCCESS; });
    if (rc == ERROR_SUCCESS)
        *result = newHandle(std::move(k));
    return rc;
}

LSTATUS RegCreateKeyEx(HKEY root, const char* subKey, REGSAM sam, HKEY* result, DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    auto parent = describe(root);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    const auto path = childPath(parent->path, subKey ? subKey : "");
    if (!path)
        return ERROR_INVALID_PARAMETER;
    KeyObject k{parent->machine, !parent->machine && (sam & KEY_SET_VALUE) != 0, *path};
    if (k.machine) {
        const LSTATUS rc = withKey(k, [](const Hive&, const Key&) { return ERROR_SUCCESS; });
        // Machine keys can be opened here but not created, so a missing one is reported as denied
        // access and not as not found.
        if (rc != ERROR_SUCCESS)
            return ERROR_ACCESS_DENIED;
        if (disposition)
            *disposition = REG_OPENED_EXISTING_KEY;
        *result = newHandle(std::move(k));
        return ERROR_SUCCESS;
    }
    bool created = false;
    LSTATUS rc;
    {
        // Creating an existing key writes nothing.
        std::unique_lock guard(g_mutex);
        // The block ends before updateUser is called, which would otherwise lock g_mutex a second
        // time.
        rc = userHive().count(fold(k.path)) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }
    if (rc != ERROR_SUCCESS)
        rc = updateUser([&](Hive& hive, bool& changed) {
            // Another process may have created the key since the check above. addKey then returns
            // false, nothing is written and the disposition says the key was opened.
            created = changed = addKey(hive, k.path);
            return ERROR_SUCCESS;
        });
    if (rc != ERROR_SUCCESS)
        return rc;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = newHandle(std::move(k));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    if (isRoot(key))
        return ERROR_SUCCESS;
    std::lock_guard guard(g_mutex);
    // Erasing comes first, so a second close of the same handle returns an error and does not
    // delete it twice.
    if (!g_handles.erase(key))
        return ERROR_INVALID_HANDLE;
    delete key;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, const char* name, DWORD* type, void* data, DWORD* size)
{
    auto k = describe(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    return withKey(*k, [&](const Hive&, const Key& node) {
        const auto& values = node.values;
        const std::string f = fold(valueName(name));
        for (const auto& v : values) {
            if (fold(v.name) != f)
                continue;
            if (type)
                *type = v.type;
            const auto needed = static_cast<DWORD>(v.data.size());
            LSTATUS rc = ERROR_SUCCESS;
            if (data) {
                // For a REG_SZ "abc" the data is 4 bytes: with room for 3 nothing is copied, the
                // result is ERROR_MORE_DATA and size becomes 4. With data null the call succeeds
                // and only reports type and size.
                if (*size < needed)
                    rc = ERROR_MORE_DATA;
                else
                    std::memcpy(data, v.data.data(), needed);
            }
            if (size)
                *size = needed;
            return rc;
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegSetValueEx(HKEY key, const char* name, DWORD type, const void* data, DWORD size)
{
    auto k = describe(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (!k->writable)
        return ERROR_ACCESS_DENIED;
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    // The bytes are stored as given, with no NUL added to a string, so size has to include it.
    Value v{valueName(name), type, std::string(static_cast<const char*>(data), size)};
    return updateUser([&](Hive& hive, bool& changed) {
        const auto it = hive.find(fold(k->path));
        if (it == hive.end())
            return ERROR_FILE_NOT_FOUND;
        // An existing value keeps its place and the spelling of its name; only type and data
        // change.
        if (Value* old = findValue(it->second, v.name)) {
            old->type = v.type;
            old->data = v.data;
        } else {
            it->second.values.push_back(v);
        }
        // Set even when the data is the same as before, so each successful call rewrites the
        // store.
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValue(HKEY key, const char* name)
{
    auto k = describe(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (!k->writable)
        return ERROR_ACCESS_DENIED;
    const std::string f = fold(valueName(name));
    return updateUser([&](Hive& hive, bool& changed) {
        const auto it = hive.find(fold(k->path));
        if (it == hive.end())
            return ERROR_FILE_NOT_FOUND;
        auto& values = it->second.values;
        for (auto v = values.begin(); v != values.end(); ++v) {
            if (fold(v->name) == f) {
                // Erasing invalidates the iterators, so the loop must end here. Later values move
                // down by one index.
                values.erase(v);
                changed = true;
                return ERROR_SUCCESS;
            }
        }
        return ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegDeleteTree(HKEY key, const char* subKey)
{
    auto k = describe(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    if (!k->writable)
        return ERROR_ACCESS_DENIED;
    const auto sub = childPath(k->path, subKey ? subKey : "");
    if (!sub)
        return ERROR_INVALID_PARAMETER;
    const std::string path = *sub;
    // With a null or empty subKey the key itself stays and loses only its values and subkeys; a
    // named subkey goes as a whole.
    const bool keepKey = !subKey || path == k->path;
    const std::string f = fold(path);
    return updateUser([&](Hive& hive, bool& changed) {
        const auto self = hive.find(f);
        if (self == hive.end())
            return ERROR_FILE_NOT_FOUND;
        if (keepKey || f.empty())
            self->second.values.clear();
        else
            hive.erase(self);
        // The whole map is scanned because descendants need not follow their key directly: "a b"
        // sorts between "a" and "a\c", since a blank comes before '\'. Removing them all leaves no
        // key without its parent.
        for (auto it = hive.begin(); it != hive.end();)
            it = isChildOf(it->first, f) ? hive.erase(it) : std::next(it);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValue(HKEY key, DWORD index, std::string* name, DWORD* type, std::string* data)
{
    auto k = describe(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    return withKey(*k, [&](const Hive&, const Key& node) {
        // The index counts the values as they are now. A caller that deletes while counting
        // upwards skips one, as the rest move down.
        if (index >= node.values.size())
            return ERROR_NO_MORE_ITEMS;
        const Value& v = node.values[index];
        if (name)
            *name = v.name;
        if (type)
            *type = v.type;
        if (data)
            *data = v.data;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumKey(HKEY key, DWORD index, std::string* name)
{
    auto k = describe(key);
    if (!k)
        return ERROR_INVALID_HANDLE;
    return withKey(*k, [&](const Hive& hive, const Key& node) {
        const std::string f = fold(node.path);
        const size_t depth = splitPath(node.path).size();
        DWORD i = 0;
        for (const auto& [folded, child] : hive) {
            if (!isChildOf(folded, f))
                continue;
            const std::vector<std::string> parts = splitPath(child.path);
            // isChildOf also accepts deeper keys, so the number of names picks the direct ones:
            // below "A", "A\B" has two and counts, "A\B\C" has three and is passed over.
            if (parts.size() != depth + 1)
                continue;
            // Subkeys are numbered in the order of their folded paths, so creating or deleting one
            // can shift the others. The name returned keeps the case it was first written in.
            if (i++ == index) {
                if (name)
                    *name = parts.back();
                return ERROR_SUCCESS;
            }
        }
        return ERROR_NO_MORE_ITEMS;
    });
}

} // namespace tv::reg
