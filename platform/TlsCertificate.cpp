/*
 * Turns an X509 certificate into plain strings, and those into text for a user.
 * describeCertificate() fills the fields through the helpers above it, which answer with an empty
 * value when something is absent or cannot be read. It leaves problems empty, for the caller that
 * knows the verdict to fill in, and describe() prints that line only when there is something in
 * it. A null certificate gives a result with an empty fingerprint, which
 * TlsSession::peerCertificate() takes as a sign to add no problems.
 */
#include "platform/TlsCertificate.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace platform {
namespace {

std::string nameText(const X509_NAME* name)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!out || name == nullptr)
        return {};
    // Without ESC_MSB the UTF-8 bytes of a name are printed as they are, not as backslash escapes,
    // so accented letters stay readable.
    X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    // data points into the BIO's own buffer and has no terminating null, so the text is copied by
    // size before out frees it.
    const long size = BIO_get_mem_data(out.get(), &data);
    return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string timeText(const ASN1_TIME* time)
{
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    // The text takes 23 characters and its null.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

std::string ipText(const ASN1_OCTET_STRING* address)
{
    const unsigned char* bytes = ASN1_STRING_get0_data(address);
    const int length = ASN1_STRING_length(address);
    std::string text;
    char part[8];
    if (length == 4) {
        for (int i = 0; i < 4; ++i) {
            std::snprintf(part, sizeof part, i == 0 ? "%u" : ".%u", bytes[i]);
            text += part;
        }
    } else if (length == 16) {
        for (int i = 0; i < 16; i += 2) {
            // Two bytes make one group: 0x20 and 0x01 give "2001", and a pair of zeros gives "0".
            // Runs of zero groups are written out, not shortened to "::".
            std::snprintf(part, sizeof part, i == 0 ? "%x" : ":%x", (bytes[i] << 8) | bytes[i + 1]);
            text += part;
        }
    }
    return text;
}

std::vector<std::string> hostNamesOf(X509* certificate)
{
    std::vector<std::string> names;
    auto* alternatives =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    // Without the extension alternatives is null; its count is then -1, so the loop is skipped,
    // and the free below accepts null.
    for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
        const GENERAL_NAME* entry = sk_GENERAL_NAME_value(alternatives, i);
        if (entry->type == GEN_DNS) {
            const auto* text = reinterpret_cast<const char*>(ASN1_STRING_get0_data(entry->d.dNSName));
            names.emplace_back(text, static_cast<std::size_t>(ASN1_STRING_length(entry->d.dNSName)));
        } else if (entry->type == GEN_IPADD) {
            names.push_back(ipText(entry->d.iPAddress));
        }
    }
    GENERAL_NAMES_free(alternatives);
    if (!names.empty())
        return names;
    // Without alternative names a client falls back to the common name.
    char common[256];
    const int length = X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common,
                                                 sizeof common);
    // The length is -1 when the subject has no common name, and names then stays empty.
    if (length > 0)
        names.emplace_back(common, static_cast<std::size_t>(length));
    return names;
}

std::string fingerprintOf(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    std::string text = "SHA256:";
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits a byte and a colon before all but the first: the 32 bytes of SHA-256 give 95
        // characters after the prefix. pair holds three characters and the null.
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += pair;
    }
    return text;
}

}  // namespace

TlsCertificate describeCertificate(x509_st* certificate)
{
    TlsCertificate result;
    if (certificate == nullptr)
        return result;
    result.subject = nameText(X509_get_subject_name(certificate));
    result.issuer = nameText(X509_get_issuer_name(certificate));
    result.notBefore = timeText(X509_get0_notBefore(certificate));
    result.notAfter = timeText(X509_get0_notAfter(certificate));
    result.hostNames = hostNamesOf(certificate);
    result.fingerprint = fingerprintOf(certificate);
    return result;
}

std::string TlsCertificate::describe() const
{
    std::string names;
    for (const std::string& name : hostNames)
        names.append(names.empty() ? "" : ", ").append(name);
    std::string text = "Subject: " + subject + "\nIssuer: " + issuer + "\nValid from " + notBefore + " to " +
                       notAfter + "\nHost names: " + names + "\nFingerprint: " + fingerprint + "\n";
    if (!problems.empty())
        text += "Not verified: " + problems + "\n";
    return text;
}

}  // namespace platform
