/*
 * Turns passwords into sealed text for storage and back. ProtectPassword seals with a random nonce
 * and encodes the result as base64 behind a marker; UnprotectPassword undoes these steps in
 * reverse. Both get the key from userKey, which reads the key file on each call, and only the
 * protecting side may create that file. Key copies are wiped as soon as they have been used.
 */
#include "engine/core/PasswordProtect.h"

#include "platform/os/AtomicFile.h"
#include "platform/registry/Registry.h"

#include <sodium.h>

#include <array>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kMarker[] = "{TVPW1}";
// The terminating NUL is not part of the marker: sizeof gives 8, the length is 7.
constexpr size_t kMarkerLength = sizeof kMarker - 1;

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

std::optional<Key> readKey(const fs::path& path)
{
    std::optional<std::string> bytes = tv::os::readWholeFile(path);
    // A file of any other length counts as no key, so a damaged key is never padded or cut to fit.
    if (!bytes || bytes->size() != crypto_secretbox_KEYBYTES)
        return std::nullopt;
    Key key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    sodium_memzero(bytes->data(), bytes->size());
    return key;
}

// Writes a new random key beside the key file and links it into place, so that a key file is never
// seen half written and a key another process made first is kept.
void makeKey(const fs::path& path)
{
    // Errors of these two calls are not checked; if the folder cannot be used, creating the
    // temporary file fails and no key is made.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::permissions(path.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    // The temporary file lies in the same folder because a hard link cannot cross file systems.
    // mkostemp writes the final name into this string.
    std::string tmp = path.string() + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return;
    Key key{};
    randombytes_buf(key.data(), key.size());
    // Mode, contents and flush to disk must all succeed before the file gets its real name.
    bool ok = ::fchmod(fd, 0600) == 0 && tv::os::writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    sodium_memzero(key.data(), key.size());
    ::close(fd);
    if (ok)
        (void)::link(tmp.c_str(), path.c_str()); // fails harmlessly when the key exists already
    ::unlink(tmp.c_str());
}

// The per-user key, made on first use when create is set.
std::optional<Key> userKey(bool create)
{
    // The mutex orders the threads of this process; the link in makeKey settles races with other
    // processes.
    static std::mutex lock;
    std::lock_guard guard(lock);
    if (sodium_init() < 0)
        return std::nullopt;
    const fs::path path = PasswordKeyPath();
    std::optional<Key> key = readKey(path);
    if (!key && create) {
        std::error_code ec;
        // An existing file that cannot be read or has the wrong size is not replaced, since a new
        // key could not open passwords sealed with the old one.
        if (!fs::exists(path, ec))
            makeKey(path);
        // The key is read back from the file, so if another process made it first, that key is the
        // one used.
        key = readKey(path);
    }
    return key;
}

} // namespace

fs::path PasswordKeyPath() { return tv::reg::userStorePath().parent_path() / "tavrel.key"; }

// A value shorter than the marker simply compares unequal.
bool IsProtectedPassword(const std::string& stored) { return stored.compare(0, kMarkerLength, kMarker) == 0; }

int ProtectPassword(const std::string& plain, std::string& stored)
{
    // Cleared first, so that every failure below leaves it empty.
    stored.clear();
    if (plain.empty())
        return 0;
    std::optional<Key> key = userKey(true);
    if (!key)
        return -1;
    // The layout is nonce (24 bytes), authentication tag (16), then ciphertext as long as the
    // password. A password of 8 bytes gives 48 bytes, 64 base64 characters, and 71 with the
    // marker.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    // A nonce must not repeat under one key. Because it is new each time, the same password gives
    // a different stored value on each call.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    int rc =
        crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                              reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce, key->data());
    sodium_memzero(key->data(), key->size());
    if (rc != 0)
        return -1;
    std::string text(sodium_base64_encoded_len(box.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length includes the terminating NUL, which is cut off here.
    text.resize(std::strlen(text.c_str()));
    stored = kMarker + text;
    return 0;
}

int UnprotectPassword(const std::string& stored, std::string& plain)
{
    plain.clear();
    if (!IsProtectedPassword(stored)) {
        plain = stored;
        return 0;
    }
    const std::string text = stored.substr(kMarkerLength);
    // Decoded base64 is never longer than its text, so this size is enough.
    std::vector<unsigned char> box(text.size());
    size_t length = 0;
    // With no end pointer given, characters left over after the base64 make the decoding fail.
    // Anything under 40 bytes cannot hold nonce and tag, and the subtractions below would wrap.
    if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return -1;
    // No key is created here: a new one could not open an existing value.
    std::optional<Key> key = userKey(false);
    if (!key)
        return -1;
    const size_t sealed = length - crypto_secretbox_NONCEBYTES;
    // For the 48 bytes of an 8-byte password, sealed is 24 and the output is 8 bytes.
    std::string out(sealed - crypto_secretbox_MACBYTES, '\0');
    int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(out.data()),
                                        box.data() + crypto_secretbox_NONCEBYTES, sealed, box.data(), key->data());
    sodium_memzero(key->data(), key->size());
    // A wrong key or altered data fails authentication, and the output buffer is wiped rather than
    // returned.
    if (rc != 0) {
        sodium_memzero(out.data(), out.size());
        return -1;
    }
    plain = std::move(out);
    return 0;
}
