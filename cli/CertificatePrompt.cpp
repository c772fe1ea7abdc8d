/*
 * Weighs a certificate in order: a matching given fingerprint answers at once without output;
 * otherwise the problem is printed, then refused without a terminal or decided by one typed line.
 */
#include "cli/CertificatePrompt.h"

namespace tolvex::cli {

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

}  // namespace

TTrustAnswer judgeCertificate(const platform::TlsCertificate& certificate, const std::optional<std::string>& trusted,
                              bool terminal, std::istream& in, std::ostream& out)
{
    // Both sides are upper-cased, so ab:cd matches AB:CD.
    if (trusted && upper(*trusted) == upper(certificate.fingerprint))
        return TTrustAnswer::TrustOnce;
    out << "tolvex-cli: the server's certificate could not be verified (" << certificate.problems << "):\n"
        << certificate.describe() << "\n";
    // A mismatch alone does not refuse: at a terminal the question still follows.
    if (trusted)
        out << "tolvex-cli: it is not the certificate --trust-fingerprint names\n";
    if (!terminal) {
        out << "tolvex-cli: not connecting. To trust this certificate for one run, give\n"
            << "  --trust-fingerprint " << certificate.fingerprint << "\n"
            << "or answer yes once at a terminal, which keeps it trusted.\n";
        return TTrustAnswer::Refuse;
    }
    out << "Trust this certificate? yes keeps it trusted, once trusts it now only [yes/once/NO]: " << std::flush;
    std::string answer;
    // At end of input answer stays empty and, like a bare Enter or an unknown word, falls through
    // to Refuse.
    std::getline(in, answer);
    answer = upper(answer);
    if (answer == "Y" || answer == "YES")
        return TTrustAnswer::TrustAlways;
    if (answer == "O" || answer == "ONCE")
        return TTrustAnswer::TrustOnce;
    return TTrustAnswer::Refuse;
}

}  // namespace tolvex::cli
