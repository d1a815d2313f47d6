/*
 * Builds a two-level certificate chain with OpenSSL and leaves it on disk. The constructor does
 * all the work: it makes two P-256 keys, signs a CA certificate with its own key, signs a server
 * certificate with the CA's key and writes the files. The CA has to be made first, because the
 * server certificate takes its issuer name and key identifier from it. The CA's private key is
 * never written, so no further certificates can be issued once the constructor returns. The files
 * stay when the object goes.
 */
#pragma once
// Test support, included by tests only: a certificate authority and server certificates made at run
// time, written as PEM files, so TLS tests never depend on files or keys kept in the tree. Trust the
// authority by pointing SSL_CERT_FILE at caFile.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace qn::test {

class TestCertificates {
public:
    // A CA named caName and a server certificate for the subject alternative names in sans
    // ("DNS:localhost,IP:127.0.0.1"), signed by it; files caFile, certFile and keyFile in folder.
    TestCertificates(const std::string& folder, const std::string& caName, const std::string& sans)
        : caFile(folder + "/" + caName + "-ca.pem"),
          certFile(folder + "/" + caName + "-server.pem"),
          keyFile(folder + "/" + caName + "-server-key.pem") {
        EVP_PKEY* caKey = EVP_EC_gen("P-256");
        EVP_PKEY* serverKey = EVP_EC_gen("P-256");
        if (!caKey || !serverKey) throw std::runtime_error("no key");
        // No issuer is passed, which makes this certificate self-signed. Both certificates carry
        // the CA's name as issuer, so their serial numbers, 1 and 2, must differ.
        X509* ca = makeCertificate(caKey, caKey, nullptr, caName + " Test CA", "", true, 1);
        X509* server = makeCertificate(serverKey, caKey, ca, "quarn test server", sans, false, 2);
        writePem(caFile, [&](FILE* f) { return PEM_write_X509(f, ca); });
        writePem(certFile, [&](FILE* f) { return PEM_write_X509(f, server); });
        writePem(keyFile, [&](FILE* f) {
            // Without a cipher or passphrase the key is written unencrypted, so a server can load
            // it without a prompt.
            return PEM_write_PrivateKey(f, serverKey, nullptr, nullptr, 0, nullptr, nullptr);
        });
        X509_free(server);
        X509_free(ca);
        EVP_PKEY_free(serverKey);
        EVP_PKEY_free(caKey);
    }

    // With folder "/tmp/t" and caName "a", caFile is "/tmp/t/a-ca.pem". The folder must exist
    // already, and a second object with the same folder and name overwrites the files.
    std::string caFile, certFile, keyFile;

private:
    static void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
        X509V3_CTX context;
        // The context gives OpenSSL the certificates from which it works out values such as "hash"
        // and "keyid"; a self-signed certificate stands as its own issuer.
        X509V3_set_ctx(&context, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        if (!extension) throw std::runtime_error("bad extension " + value);
        // The certificate takes a copy, appended at the end by -1, so the extension is still ours
        // to free.
        X509_add_ext(cert, extension, -1);
        X509_EXTENSION_free(extension);
    }

    static X509* makeCertificate(EVP_PKEY* key, EVP_PKEY* signer, X509* issuer, const std::string& name,
                                 const std::string& sans, bool isCa, long serial) {
        X509* cert = X509_new();
        // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        // Both offsets are seconds from now. Starting an hour back keeps a slightly slow clock
        // from finding the certificate not yet valid; it expires after a day.
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        // The key must be in place before the extensions, since the subject key identifier is a
        // hash of it.
        X509_set_pubkey(cert, key);
        X509_NAME* subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
        X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
        if (isCa) {
            addExtension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
            addExtension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
            // The server certificate's "keyid" below is copied from this identifier in the CA
            // certificate.
            addExtension(cert, issuer, NID_subject_key_identifier, "hash");
        } else {
            addExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
            addExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
            addExtension(cert, issuer, NID_subject_alt_name, sans);
            addExtension(cert, issuer, NID_authority_key_identifier, "keyid");
        }
        // Signing comes last because the signature covers the names, dates, key and extensions set
        // above; a change after it would break verification.
        if (X509_sign(cert, signer, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
        return cert;
    }

    template <typename Write>
    static void writePem(const std::string& path, Write write) {
        FILE* f = std::fopen(path.c_str(), "w");
        // The PEM writers return 0 on failure, which is treated like a file that could not be
        // opened.
        if (!f || !write(f)) throw std::runtime_error("cannot write " + path);
        std::fclose(f);
    }
};

}  // namespace qn::test
