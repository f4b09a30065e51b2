#pragma once

// Certificates made at test time with the OpenSSL API: a test CA and leaf certificates for the
// TLS test peer, written as PEM text (and into a per-test temporary folder when a file is needed).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/TempDir.h"

namespace orbitra_test {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// A key pair with its certificate.
struct Identity {
    PkeyPtr key;
    X509Ptr cert;

    std::string certPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, cert.get());
        return drain(bio);
    }
    std::string keyPem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        return drain(bio);
    }

private:
    static std::string drain(BIO* bio) {
        char* data = nullptr;
        const long len = BIO_get_mem_data(bio, &data);
        std::string out(data, static_cast<std::size_t>(len));
        BIO_free(bio);
        return out;
    }
};

namespace pki_detail {

inline void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

inline void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace pki_detail

// Issues a certificate for `commonName`. `issuer` null makes it self-signed. `subjectAltNames`
// uses the OpenSSL configuration syntax ("DNS:localhost,IP:127.0.0.1"); empty adds none. The
// validity runs from `notBeforeSeconds` to `notAfterSeconds` from now (negative: in the past).
inline Identity makeIdentity(const std::string& commonName, const Identity* issuer, bool isCa, const std::string& subjectAltNames,
                             long notBeforeSeconds = -3600, long notAfterSeconds = 24 * 3600) {
    using pki_detail::check;
    Identity id;
    id.key.reset(EVP_EC_gen("P-256"));
    check(id.key != nullptr, "key generation");
    id.cert.reset(X509_new());
    X509* cert = id.cert.get();
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), notBeforeSeconds);
    X509_gmtime_adj(X509_getm_notAfter(cert), notAfterSeconds);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
    X509_set_pubkey(cert, id.key.get());
    X509* issuerCert = issuer ? issuer->cert.get() : cert;
    if (isCa) {
        pki_detail::addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        pki_detail::addExtension(cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        pki_detail::addExtension(cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        pki_detail::addExtension(cert, issuerCert, NID_key_usage, "critical,digitalSignature");
        pki_detail::addExtension(cert, issuerCert, NID_ext_key_usage, "serverAuth");
    }
    pki_detail::addExtension(cert, issuerCert, NID_subject_key_identifier, "hash");
    if (!subjectAltNames.empty()) pki_detail::addExtension(cert, issuerCert, NID_subject_alt_name, subjectAltNames);
    check(X509_sign(cert, issuer ? issuer->key.get() : id.key.get(), EVP_sha256()) > 0, "signing");
    return id;
}

// The usual set: a CA (the client's trust anchor) and a server certificate it issued for
// localhost and 127.0.0.1.
struct TestPki {
    Identity ca = makeIdentity("Orbitra Test CA", nullptr, true, "");
    Identity server = makeIdentity("localhost", &ca, false, "DNS:localhost,IP:127.0.0.1");
};

}  // namespace orbitra_test
