#include "Trust/ServerTrust.h"

#include <arpa/inet.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <new>
#include <utility>

namespace ROZUdeduz::Trust {

namespace {

using Holder = std::shared_ptr<ServerTrust>;

// The SSL keeps its reference to the check in a slot of its own (not the "app data" slot, which
// Boost.Asio uses for its verify callback), released when the SSL is freed.
void freeHolder(void* /*parent*/, void* ptr, CRYPTO_EX_DATA* /*ad*/, int /*idx*/, long /*argl*/, void* /*argp*/) {
    delete static_cast<Holder*>(ptr);
}

// A copied SSL gets no check: its handshake fails rather than sharing another attempt's results.
int dupHolder(CRYPTO_EX_DATA* /*to*/, const CRYPTO_EX_DATA* /*from*/, void** fromData, int /*idx*/, long /*argl*/, void* /*argp*/) {
    *fromData = nullptr;
    return 1;
}

int holderIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, &dupHolder, &freeHolder);
    return index;
}

// The host without IPv6 brackets or zone.
std::string bareHost(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (const auto percent = host.find('%'); percent != std::string::npos && host.find(':') != std::string::npos) host.resize(percent);
    return host;
}

bool isAddress(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// Host names are matched against the DNS names (or, without any, the common name) with the usual
// wildcard rules; address literals against the IP address entries only.
bool namesHost(X509* leaf, const std::string& host) {
    const std::string bare = bareHost(host);
    if (bare.empty()) return false;
    if (isAddress(bare)) return X509_check_ip_asc(leaf, bare.c_str(), 0) == 1;
    return X509_check_host(leaf, bare.data(), bare.size(), 0, nullptr) == 1;
}

Validity validityOf(const X509* leaf) {
    const int notBefore = X509_cmp_current_time(X509_get0_notBefore(leaf));
    const int notAfter = X509_cmp_current_time(X509_get0_notAfter(leaf));
    if (notBefore == 0 || notAfter == 0) return Validity::Unreadable;
    if (notBefore > 0) return Validity::NotYetValid;
    if (notAfter < 0) return Validity::Expired;
    return Validity::Current;
}

// Verifies the presented chain against the anchors of the handshake's own store, with the
// handshake's parameters but without its host names (those are checked on their own). A separate
// verification, so that the answer does not depend on the order in which OpenSSL reports errors.
bool chainVerifies(X509_STORE_CTX* handshake, std::string& error) {
    X509_STORE* store = X509_STORE_CTX_get0_store(handshake);
    X509* leaf = X509_STORE_CTX_get0_cert(handshake);
    if (!store || !leaf) {
        error = "no certificate store";
        return false;
    }
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    if (!check) {
        error = "out of memory";
        return false;
    }
    bool ok = false;
    if (X509_STORE_CTX_init(check, store, leaf, X509_STORE_CTX_get0_untrusted(handshake)) == 1) {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(check);
        X509_STORE_CTX_set_default(check, "ssl_server");
        X509_VERIFY_PARAM_set1(param, X509_STORE_CTX_get0_param(handshake));
        X509_VERIFY_PARAM_set1_host(param, nullptr, 0);
        X509_VERIFY_PARAM_set1_ip(param, nullptr, 0);
        ok = X509_verify_cert(check) == 1;
        if (!ok) error = X509_verify_cert_error_string(X509_STORE_CTX_get_error(check));
    } else {
        error = "cannot start the verification";
    }
    X509_STORE_CTX_free(check);
    return ok;
}

}  // namespace

ServerTrust::ServerTrust(std::string host, uint16_t port, const KnownServers& known)
    : host_(std::move(host)), port_(port), pin_(known.lookup(host_, port_)), file_(known.file()) {}

bool ServerTrust::install(SSL* ssl, std::string& error) {
    if (!ssl) {
        error = "no TLS connection to check";
        return false;
    }
    Holder self = weak_from_this().lock();
    if (!self) {
        error = "the server check is not held by a shared pointer";
        return false;
    }
    const int index = holderIndex();
    if (index < 0) {
        error = "OpenSSL has no room for the server check";
        return false;
    }
    if (installed_.exchange(true)) {
        error = "the server check is already installed on a connection";
        return false;
    }
    auto* holder = new (std::nothrow) Holder(std::move(self));
    void* previous = SSL_get_ex_data(ssl, index);
    if (!holder || SSL_set_ex_data(ssl, index, holder) != 1) {
        delete holder;
        installed_ = false;
        error = "cannot attach the server check to the TLS connection";
        return false;
    }
    delete static_cast<Holder*>(previous);
    SSL_set_options(ssl, SSL_OP_NO_RENEGOTIATION);
    SSL_set_verify(ssl, SSL_VERIFY_PEER, &ServerTrust::verifyCallback);
    return true;
}

std::optional<Verdict> ServerTrust::verdict() const {
    if (!decided()) return std::nullopt;
    return verdict_;
}

const CertificateSummary& ServerTrust::certificate() const {
    static const CertificateSummary none;
    return decided() ? certificate_ : none;
}

const std::string& ServerTrust::reason() const {
    static const std::string none;
    return decided() ? reason_ : none;
}

// OpenSSL calls this for every certificate of the chain and for every problem it finds; the first
// call decides for the whole verification and every call answers the same.
int ServerTrust::verifyCallback(int /*preverified*/, X509_STORE_CTX* ctx) {
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto* holder = ssl ? static_cast<const Holder*>(SSL_get_ex_data(ssl, holderIndex())) : nullptr;
    if (!holder || !*holder) {
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    ServerTrust& trust = **holder;
    if (!trust.deciding_) {
        trust.deciding_ = ctx;
        trust.evaluate(ctx);
        trust.decided_.store(true, std::memory_order_release);
    } else if (trust.deciding_ != ctx) {
        // A second verification on the same attempt: the first one's identity is the only one.
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    if (isTrusted(trust.verdict_)) return 1;
    if (X509_STORE_CTX_get_error(ctx) == X509_V_OK) X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

void ServerTrust::evaluate(X509_STORE_CTX* ctx) {
    const std::string label = server();
    X509* leaf = X509_STORE_CTX_get0_cert(ctx);
    if (!leaf) {
        verdict_ = Verdict::Refused;
        reason_ = label + " presented no certificate";
        return;
    }
    certificate_ = summarize(leaf);
    TrustFacts facts;
    std::string chainError;
    facts.chainVerified = chainVerifies(ctx, chainError);
    facts.hostMatches = namesHost(leaf, host_);
    facts.validity = validityOf(leaf);
    if (pin_) {
        const bool same = !certificate_.fingerprint.empty() && pin_->fingerprint == certificate_.fingerprint;
        facts.pin = same ? PinMatch::Equal : PinMatch::Different;
    }
    verdict_ = decide(facts);

    const std::string line = pin_ ? "line " + std::to_string(pin_->line) + " of " + file_.string() : std::string();
    switch (verdict_) {
        case Verdict::TrustedByAnchors:
            reason_ = "the certificate of " + label + " verifies against the trust anchors and names " + bareHost(host_);
            break;
        case Verdict::TrustedByPin:
            reason_ = "the certificate of " + label + " (" + certificate_.fingerprint + ") is the one pinned on " + line;
            break;
        case Verdict::Unknown:
            reason_ = "no trust anchor verifies the certificate of " + label + " (" + chainError + ") and " +
                      (file_.empty() ? std::string("no known_servers file") : file_.string()) + " has no line for it; its fingerprint is " +
                      certificate_.fingerprint;
            break;
        case Verdict::Changed:
            reason_ = "the certificate of " + label + " has changed, which can mean an attack: " + line + " pins " + pin_->fingerprint +
                      ", the server presented " + certificate_.fingerprint;
            break;
        case Verdict::Refused:
            switch (facts.validity) {
                case Validity::Expired: reason_ = "the certificate of " + label + " expired on " + certificate_.notAfter; break;
                case Validity::NotYetValid:
                    reason_ = "the certificate of " + label + " is not valid before " + certificate_.notBefore;
                    break;
                case Validity::Unreadable: reason_ = "the validity dates of the certificate of " + label + " cannot be read"; break;
                case Validity::Current:
                    reason_ = "the certificate of " + label + " verifies against the trust anchors but does not name " + bareHost(host_);
                    break;
            }
            reason_ += " (" + certificate_.fingerprint + ")";
            break;
    }
}

}  // namespace ROZUdeduz::Trust
