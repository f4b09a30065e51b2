#pragma once

// The server's TLS identity: a private key and a self-signed certificate for localhost and
// 127.0.0.1, created on first start and kept in the data folder for later starts.
#include <filesystem>
#include <optional>
#include <string>

namespace ROZUdeduz::DevServer {

class TlsIdentity {
public:
    TlsIdentity(std::string certificatePem, std::string privateKeyPem);
    ~TlsIdentity();  // wipes the key from memory
    TlsIdentity(TlsIdentity&& other) noexcept;
    TlsIdentity& operator=(TlsIdentity&& other) noexcept;
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    const std::string& certificatePem() const { return certificate_; }
    const std::string& privateKeyPem() const { return key_; }

private:
    std::string certificate_;
    std::string key_;
};

enum class IdentitySource { Loaded, Created };

struct IdentityResult {
    std::optional<TlsIdentity> identity;  // empty on failure
    IdentitySource source = IdentitySource::Loaded;
    std::string note;   // why a new identity replaced the stored one (empty otherwise)
    std::string error;  // set on failure
};

inline constexpr const char* KEY_FILE_NAME = "server.key";
inline constexpr const char* CERT_FILE_NAME = "server.crt";

// Loads the key and certificate kept in `dataDir` (created with mode 0700 when missing). When
// they are missing, unreadable, do not match or the certificate has expired, makes new ones and
// stores them (the key file with mode 0600). Processes sharing a data folder take turns.
IdentityResult loadOrCreateIdentity(const std::filesystem::path& dataDir);

// Makes a new P-256 key and a self-signed certificate valid for ten years.
std::optional<TlsIdentity> createIdentity(std::string& error);

// "SHA256:" and 64 lowercase hex digits: the SHA-256 of the DER encoding of the first certificate in
// `certificatePem`, written as the client shows it to players. Empty when there is no certificate.
std::string certificateFingerprint(const std::string& certificatePem);

// Replaces `path` with `contents` in one step (a temporary file in the same folder, then a
// rename), with the given mode.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& contents, unsigned mode, std::string& error);

}  // namespace ROZUdeduz::DevServer
