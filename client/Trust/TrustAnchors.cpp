/*
 * Fills a TLS context's certificate store from one PEM file in three stages: a size-limited read
 * into memory, a parse of the whole buffer, then one addition per entry. The first stage that
 * fails writes its reason to `error` and returns false. Nothing is rolled back, so entries added
 * before a failure stay in the store.
 */
#include "Trust/TrustAnchors.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

#include "Console/StateFiles.h"

namespace ROZUdeduz::Trust {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct InfoStackFree {
    void operator()(STACK_OF(X509_INFO) * infos) const { sk_X509_INFO_pop_free(infos, X509_INFO_free); }
};

// The last error OpenSSL queued on this thread (and the queue emptied).
std::string openSslError() {
    const unsigned long code = ERR_get_error();
    // Taking one code leaves later ones queued, so the rest are dropped here and cannot be
    // reported as the reason for a later failure.
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

bool loadTrustAnchors(SSL_CTX* ctx, const std::filesystem::path& file, std::string& error) {
    const std::string name = file.string();
    if (!ctx) {
        error = "no TLS context for the trust anchors of " + name;
        return false;
    }
    const Console::FileRead read = Console::readRegularFile(file, TRUST_ANCHORS_MAX_BYTES);
    switch (read.status) {
        case Console::FileRead::Status::Read: break;
        case Console::FileRead::Status::Missing: error = "cannot read " + name + ": No such file or directory"; return false;
        case Console::FileRead::Status::NotRegular: error = "cannot read " + name + ": " + read.error + "; it is not opened"; return false;
        case Console::FileRead::Status::Failed:
        case Console::FileRead::Status::TooLarge: error = "cannot read " + name + ": " + read.error; return false;
    }
    // ERR_get_error returns the oldest entry, so one left by an earlier call on this thread would
    // be shown as the reason for a failure below.
    ERR_clear_error();
    // The size is at most TRUST_ANCHORS_MAX_BYTES, so it fits an int.
    const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(read.contents.data(), static_cast<int>(read.contents.size())));
    if (!bio) {
        error = "cannot read " + name + ": " + openSslError();
        return false;
    }
    const std::unique_ptr<STACK_OF(X509_INFO), InfoStackFree> infos(PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos) {
        error = name + " is not a PEM file of certificates: " + openSslError();
        return false;
    }
    // A borrowed pointer: the context keeps ownership of its store, so it is not freed here.
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    int certificates = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        if (info->x509) {
            // The store takes its own reference, so freeing `infos` on return does not take the
            // certificate away from it.
            if (!X509_STORE_add_cert(store, info->x509)) {
                error = "cannot use a certificate of " + name + ": " + openSslError();
                return false;
            }
            ++certificates;
        }
        // Revocation lists are not counted, so a file with nothing else still ends in "holds no
        // certificate".
        if (info->crl && !X509_STORE_add_crl(store, info->crl)) {
            error = "cannot use a revocation list of " + name + ": " + openSslError();
            return false;
        }
    }
    ERR_clear_error();
    if (certificates == 0) {
        error = name + " holds no certificate";
        return false;
    }
    return true;
}

}  // namespace ROZUdeduz::Trust
