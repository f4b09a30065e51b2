/*
 * Provides the server's key and self-signed certificate: loaded from the data folder if still
 * usable, otherwise generated with OpenSSL and stored there. loadOrCreateIdentity leads: under a
 * folder lock it reads both files, has checkStored judge them and falls back to createIdentity and
 * writeFileAtomically. TlsIdentity owns the PEM texts and wipes its key when it is destroyed or
 * overwritten. Failures come back as texts, built from the OpenSSL error queue or errno, so those
 * must be read before another call disturbs them.
 */
#include "TlsIdentity.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace ROZUdeduz::DevServer {

namespace {

// One deleter for all the OpenSSL types used here, chosen by overload; another type in Owned needs
// its own overload.
struct Deleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

// The text of the most recent OpenSSL error (the queue is emptied).
std::string openSslError(const std::string& what) {
    // Takes the earliest entry in the queue. The rest is cleared so that a later failure does not
    // report a leftover.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return what;
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return what + ": " + buffer;
}

// Reads errno, so call it directly after the failed call, before a close or unlink can change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

Owned<BIO> memoryBio() { return Owned<BIO>(BIO_new(BIO_s_mem())); }

// Returns a copy, because the data belongs to the BIO and goes away with it.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

// The certificate is both issuer and subject in the context, as it signs itself. "hash" is
// computed from the subject's public key, so the key must be set first. X509_add_ext stores its
// own copy, which is why ext is freed here.
bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

// A missing file, a failed read and a file over 64 KiB all give nullopt, so the caller treats them
// alike.
std::optional<std::string> readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) return std::nullopt;
    std::string contents = std::move(text).str();
    if (contents.size() > 64 * 1024) return std::nullopt;
    return contents;
}

// Checks a stored pair; returns an empty text when it can be used, else why not.
std::string checkStored(const std::string& certPem, const std::string& keyPem) {
    // These BIOs read the strings in place without copying, so the strings must outlive them.
    Owned<BIO> certBio(BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size())));
    Owned<BIO> keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    if (!certBio || !keyBio) return openSslError("out of memory");
    Owned<X509> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    if (!cert) return openSslError("the stored certificate cannot be read");
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!key) return openSslError("the stored key cannot be read");
    if (X509_check_private_key(cert.get(), key.get()) != 1) return openSslError("the stored key does not match the certificate");
    // Renew a little before the end, so that a running server does not expire under its players.
    time_t soon = time(nullptr) + 7 * 24 * 3600;
    // X509_cmp_time returns 0 on an unreadable date, which <= 0 counts as expired. With the seven
    // days added, a certificate that ends in five days is replaced now.
    if (X509_cmp_time(X509_get0_notAfter(cert.get()), &soon) <= 0) return "the stored certificate expires";
    return {};
}

// An exclusive lock on a file in the data folder, held while the identity is loaded or created.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& dir) {
        // O_CLOEXEC keeps a child process from inheriting the descriptor and with it the lock.
        // O_NOFOLLOW makes the open fail if .lock is a symbolic link.
        fd_ = ::open((dir / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Waits until another holder lets go. Without the lock, two servers starting together
        // could leave the key of one beside the certificate of the other.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    // A copy would close the same descriptor twice.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace

TlsIdentity::TlsIdentity(std::string certificatePem, std::string privateKeyPem)
    : certificate_(std::move(certificatePem)), key_(std::move(privateKeyPem)) {}

// The standard leaves a moved-from string unspecified, so whatever the source still holds is wiped
// and then emptied.
TlsIdentity::TlsIdentity(TlsIdentity&& other) noexcept : certificate_(std::move(other.certificate_)), key_(std::move(other.key_)) {
    OPENSSL_cleanse(other.key_.data(), other.key_.size());
    other.key_.clear();
}

TlsIdentity& TlsIdentity::operator=(TlsIdentity&& other) noexcept {
    if (this != &other) {
        // The assignment may free the old buffer without clearing it, so the old key is wiped
        // first. The self-check above keeps an object from wiping its own key.
        OPENSSL_cleanse(key_.data(), key_.size());
        certificate_ = std::move(other.certificate_);
        key_ = std::move(other.key_);
        OPENSSL_cleanse(other.key_.data(), other.key_.size());
        other.key_.clear();
    }
    return *this;
}

// OPENSSL_cleanse is not optimised away, as a plain memset just before the memory is freed could
// be.
TlsIdentity::~TlsIdentity() { OPENSSL_cleanse(key_.data(), key_.size()); }

// Builds a P-256 key and an X.509 v3 certificate signed with that same key, all in memory; storing
// them is left to the caller.
std::optional<TlsIdentity> createIdentity(std::string& error) {
    ERR_clear_error();
    Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        error = openSslError("key generation failed");
        return std::nullopt;
    }
    Owned<X509> cert(X509_new());
    Owned<BIGNUM> serial(BN_new());
    // Extensions need version 3. The start lies an hour back, so a client whose clock runs
    // slightly behind still accepts the certificate; the end lies 3650 days ahead.
    if (!cert || !serial || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
        BN_rand(serial.get(), 120, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) || !X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600) || X509_set_pubkey(cert.get(), key.get()) != 1) {
        error = openSslError("certificate set-up failed");
        return std::nullopt;
    }
    // Points into the certificate and must not be freed. The same name is set as issuer below,
    // which makes the certificate self-issued.
    X509_NAME* name = X509_get_subject_name(cert.get());
    const auto text = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
    // Signing comes last because the signature covers the names and extensions; a later change
    // would invalidate it. X509_sign returns the signature's length, so failure is <= 0, not != 1.
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, text("Orbitra development server"), -1, -1, 0) != 1 ||
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, text("localhost"), -1, -1, 0) != 1 ||
        X509_set_issuer_name(cert.get(), name) != 1 || !addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(cert.get(), NID_subject_key_identifier, "hash") ||
        !addExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
        !addExtension(cert.get(), NID_ext_key_usage, "serverAuth") || X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0) {
        error = openSslError("certificate signing failed");
        return std::nullopt;
    }
    Owned<BIO> certBio = memoryBio();
    Owned<BIO> keyBio = memoryBio();
    // The null cipher leaves the key PEM unencrypted, so checkStored can read it back without a
    // passphrase.
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        error = openSslError("writing the key and certificate failed");
        return std::nullopt;
    }
    std::string keyPem = bioText(keyBio.get());
    TlsIdentity identity(bioText(certBio.get()), std::move(keyPem));
    // The memory BIO held a copy of the key.
    char* data = nullptr;
    const long size = BIO_get_mem_data(keyBio.get(), &data);
    if (size > 0) OPENSSL_cleanse(data, static_cast<std::size_t>(size));
    return identity;
}

// Writes a temporary file beside the target and renames it over. Readers see the old contents or
// the new, never a part; on failure the old file stays.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& contents, unsigned mode, std::string& error) {
    static std::atomic<unsigned> counter{0};
    // Process id and counter keep writers apart. The same folder means the same file system, which
    // rename needs.
    const std::filesystem::path temporary = path.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        error = systemError("cannot create " + temporary.string());
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;  // the umask may have narrowed it; never widen beyond `mode`
    std::size_t written = 0;
    while (ok && written < contents.size()) {
        // A write may take only part: if 1,000 of 3,000 bytes go out, the next call starts at
        // offset 1,000. An interrupted call is repeated.
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that a crash does not leave the new name on contents that
    // never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    if (!ok) error = systemError("cannot write " + temporary.string());
    // close can report a write error that came late. An earlier error text is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = systemError("cannot write " + temporary.string());
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = systemError("cannot replace " + path.string());
    }
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

IdentityResult loadOrCreateIdentity(const std::filesystem::path& dataDir) {
    IdentityResult result;
    std::error_code ec;
    if (!std::filesystem::exists(dataDir, ec)) {
        if (dataDir.has_parent_path()) std::filesystem::create_directories(dataDir.parent_path(), ec);
        // mkdir gives the last folder its private mode from the start. EEXIST is accepted because
        // another process may have just created it; the check below rejects anything but a folder.
        if (::mkdir(dataDir.c_str(), 0700) != 0 && errno != EEXIST) {
            result.error = systemError("cannot create the data folder " + dataDir.string());
            return result;
        }
    }
    if (!std::filesystem::is_directory(dataDir, ec)) {
        result.error = "the data folder " + dataDir.string() + " is not a folder";
        return result;
    }
    FolderLock lock(dataDir);
    if (!lock.locked()) {
        result.error = systemError("cannot lock the data folder " + dataDir.string());
        return result;
    }

    const auto keyPath = dataDir / KEY_FILE_NAME;
    const auto certPath = dataDir / CERT_FILE_NAME;
    std::optional<std::string> keyPem = readSmallFile(keyPath);
    std::optional<std::string> certPem = readSmallFile(certPath);
    if (keyPem && certPem) {
        // Also catches a replacement that stopped halfway: a new key beside an old certificate
        // does not match, and both are made anew.
        const std::string problem = checkStored(*certPem, *keyPem);
        if (problem.empty()) {
            result.identity.emplace(std::move(*certPem), std::move(*keyPem));
            result.source = IdentitySource::Loaded;
        } else {
            // Kept when a new pair is created, so the caller can say why the old one was replaced.
            result.note = problem;
        }
    } else if (keyPem || certPem) {
        result.note = keyPem ? "the stored certificate is missing" : "the stored key is missing";
    }
    // Reached for a rejected or unpaired key as well, so its text is wiped before the memory is
    // released.
    if (keyPem) OPENSSL_cleanse(keyPem->data(), keyPem->size());
    if (result.identity) return result;

    std::optional<TlsIdentity> created = createIdentity(result.error);
    if (!created) return result;
    // The key first: a certificate on disk always has its key beside it.
    if (!writeFileAtomically(keyPath, created->privateKeyPem(), 0600, result.error) ||
        !writeFileAtomically(certPath, created->certificatePem(), 0644, result.error)) {
        return result;
    }
    result.identity.emplace(std::move(*created));
    result.source = IdentitySource::Created;
    return result;
}

// Hashes the certificate's binary DER form, so line breaks in the PEM text do not matter. The
// result is "SHA256:" and 64 hex digits, or an empty text if the PEM cannot be read.
std::string certificateFingerprint(const std::string& certificatePem) {
    Owned<BIO> bio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
    Owned<X509> cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha256(), digest, &length) != 1 || length != 32) {
        ERR_clear_error();
        return {};
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text = "SHA256:";
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xa7 becomes "a7".
        text += HEX[digest[i] >> 4];
        text += HEX[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace ROZUdeduz::DevServer
