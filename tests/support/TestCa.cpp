/*
 * Builds a small certificate authority with OpenSSL and writes PEM files that servers and clients
 * under test can load. The TestCa constructor makes the keys and the CA certificate; issue() then
 * builds a server certificate, adds its extensions, signs it and writes three files. Extensions
 * must be added before sign(), since the signature covers them. The files live in the TestCa's own
 * temporary folder, so their paths hold only as long as that object. ScopedEnvironment stands
 * apart and can point a client at the CA file.
 */
#include "tests/support/TestCa.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tolvex::test {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey()
{
    Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key)
        throw std::runtime_error("cannot make a key");
    return key;
}

// The context tells OpenSSL which certificates a value may refer to; "hash", for one, is computed
// from the subject's public key, so the key must be set before this is called.
void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension == nullptr)
        throw std::runtime_error("bad certificate extension " + value);
    X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores a copy, so this one still has to be freed.
    X509_EXTENSION_free(extension);
}

// Returns the certificate unsigned so that the caller can add extensions first. The two times are
// offsets from now in seconds, and a negative one lies in the past. A null issuer makes the
// certificate its own issuer.
Certificate makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer,
                            std::chrono::seconds from, std::chrono::seconds until, long serial)
{
    Certificate certificate(X509_new(), X509_free);
    // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(from.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(until.count()));
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("TOLVEX tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    // For a self-issued certificate this copies its own subject, so the name entries must already
    // be in place.
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    return certificate;
}

void sign(X509* certificate, EVP_PKEY* key)
{
    if (X509_sign(certificate, key, EVP_sha256()) == 0)
        throw std::runtime_error("cannot sign a test certificate");
}

// Either part may be null and is then left out; with both, the certificate comes first. The key is
// written without a passphrase because no cipher is given.
void writePem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key)
{
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr)
        throw std::runtime_error("cannot write " + path.string());
    const bool written = (certificate == nullptr || PEM_write_X509(out, certificate) == 1) &&
                         (key == nullptr || PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1);
    // fclose comes first in the test so that the file is closed even after a failed write, and its
    // own result catches errors while flushing.
    if (std::fclose(out) != 0 || !written)
        throw std::runtime_error("cannot write " + path.string());
}

// Counts across all TestCa objects of the process, so no two certificates share a serial: the
// first call returns 2, the next 3.
long nextSerial()
{
    static long serial = 1;
    return ++serial;
}

}  // namespace

struct TestCa::Keys {
    Key caKey = newKey();
    Key serverKey = newKey();
    // A unique_ptr with a function pointer as deleter has no default constructor, so the deleter
    // is named even while there is no certificate yet.
    Certificate ca{nullptr, X509_free};
};

// folder_ is declared first in the class, so it exists when caFile_ is derived from it.
TestCa::TestCa() : folder_("tolvex-ca"), keys_(std::make_unique<Keys>()), caFile_(folder_.path() / "ca.pem")
{
    // Valid from one day ago to 30 days ahead, which encloses the default span of an issued
    // certificate, one hour back to one day ahead.
    keys_->ca = makeCertificate("TOLVEX test CA", keys_->caKey.get(), nullptr, std::chrono::seconds(-86400),
                                std::chrono::seconds(30 * 86400), nextSerial());
    addExtension(keys_->ca.get(), keys_->ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(keys_->ca.get(), keys_->ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(keys_->ca.get(), keys_->ca.get(), NID_subject_key_identifier, "hash");
    sign(keys_->ca.get(), keys_->caKey.get());
    writePem(caFile_, keys_->ca.get(), nullptr);
}

// Defined here because unique_ptr can only destroy Keys where the type is complete.
TestCa::~TestCa() = default;

// All certificates from one TestCa share the same server key; only names, dates, serial and signer
// differ. Using a name again overwrites the earlier files.
IssuedCertificate TestCa::issue(const std::string& name, const CertificateRequest& request) const
{
    EVP_PKEY* key = keys_->serverKey.get();
    // A self-signed certificate is signed with the server key, so a client that trusts only the CA
    // file finds no chain to it.
    X509* issuer = request.selfSigned ? nullptr : keys_->ca.get();
    EVP_PKEY* issuerKey = request.selfSigned ? key : keys_->caKey.get();
    Certificate certificate =
        makeCertificate(request.commonName, key, issuer, request.validFrom, request.validUntil, nextSerial());
    std::string alternatives;
    for (const std::string& dns : request.dnsNames)
        alternatives.append(alternatives.empty() ? "" : ",").append("DNS:" + dns);
    for (const std::string& ip : request.ipAddresses)
        alternatives.append(alternatives.empty() ? "" : ",").append("IP:" + ip);
    X509* context = issuer != nullptr ? issuer : certificate.get();
    if (!alternatives.empty())
        addExtension(certificate.get(), context, NID_subject_alt_name, alternatives);
    addExtension(certificate.get(), context, NID_basic_constraints, "CA:FALSE");
    addExtension(certificate.get(), context, NID_ext_key_usage, "serverAuth");
    sign(certificate.get(), issuerKey);

    IssuedCertificate files{folder_.path() / (name + ".crt"), folder_.path() / (name + ".key"),
                            folder_.path() / (name + ".pem")};
    writePem(files.certificate, certificate.get(), nullptr);
    writePem(files.key, nullptr, key);
    writePem(files.chain, certificate.get(), key);
    return files;
}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name))
{
    // Copies the old value, since setenv may invalidate the pointer from getenv. had_ keeps an
    // unset variable apart from an empty one, so the destructor knows whether to restore or remove
    // it.
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = old;
    }
    ::setenv(name_.c_str(), value.c_str(), 1);
}

ScopedEnvironment::~ScopedEnvironment()
{
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace tolvex::test
