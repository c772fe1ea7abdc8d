#pragma once
// A site's encryption choice as the site list keeps it: one word per choice.
#include "engine/NMFtp.h"

#include <string>

// "none", "auto", "require" or "implicit".
std::string securityWord(TFtpSecurity security);
// Empty (a site stored before the key existed) is plain FTP, as it always was. A word this
// program never writes, typed into the file by hand, asks for TLS and never goes on in the
// clear without asking: a misspelt "require" must not send the password unencrypted.
TFtpSecurity securityOfWord(const std::string& word);
