#include "engine/JobLogin.h"

#include "platform/TlsCertificate.h"
#include "platform/TlsSession.h"

TFtpJob::Prepare LoginLike(const TNMFTP& main, std::string password)
{
    // Only a fingerprint the user accepted for this session; one the trust file holds is
    // found there by each connection.
    std::string acceptedOnce;
    if (main.Encrypted() && main.TrustedByUser())
        acceptedOnce = main.Tls()->peerCertificate().fingerprint;
    // Where the server refused TLS and the user let the main connection go on in the clear, the
    // extra ones go on as it did; a main connection that is encrypted lets none of them.
    const bool clearAccepted = main.Security == TFtpSecurity::ExplicitIfOffered && main.Connected && !main.Encrypted();
    return [host = main.Host, port = main.Port, proxy = main.Proxy, proxyPort = main.ProxyPort, timeout = main.TimeOut,
            idle = main.IdleTimeOut, passive = main.Passive, features = main.UseFeatures, byMlsd = main.ListByMlsd, checkPeer = main.CheckDataPeer,
            user = main.UserID, password = std::move(password), security = main.Security, lowest = main.TlsLowest,
            highest = main.TlsHighest, trust = main.TrustFile, acceptedOnce, clearAccepted](TNMFTP& ftp) {
        ftp.Host = host;
        ftp.Port = port;
        ftp.Proxy = proxy;
        ftp.ProxyPort = proxyPort;
        ftp.TimeOut = timeout;
        ftp.IdleTimeOut = idle;
        ftp.Passive = passive;
        ftp.UseFeatures = features;
        ftp.ListByMlsd = byMlsd;
        ftp.CheckDataPeer = checkPeer;
        ftp.UserID = user;
        ftp.Password = password;
        ftp.Security = security;
        ftp.TlsLowest = lowest;
        ftp.TlsHighest = highest;
        ftp.TrustFile = trust;
        ftp.OnUnencrypted = [clearAccepted](const std::string&, bool& proceed) { proceed = clearAccepted; };
        ftp.OnUnverifiedCertificate = [acceptedOnce](const platform::TlsCertificate& certificate, TTrustAnswer& answer) {
            answer = !acceptedOnce.empty() && certificate.fingerprint == acceptedOnce ? TTrustAnswer::TrustOnce
                                                                                       : TTrustAnswer::Refuse;
        };
    };
}
