#pragma once
// What the console does with a certificate it could not verify: the fingerprint given with
// --trust-fingerprint passes for the run; at a terminal the user reads the details and decides;
// elsewhere nobody can, so the connection is refused with the way to trust it.
#include "engine/NMFtp.h"

#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace tolvex::cli {

// in is read only when terminal holds.
TTrustAnswer judgeCertificate(const platform::TlsCertificate& certificate, const std::optional<std::string>& trusted,
                              bool terminal, std::istream& in, std::ostream& out);

}  // namespace tolvex::cli
