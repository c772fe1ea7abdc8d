/*
 * Converts names and texts between the server's character set and the program's own, by the
 * current SiteCharset.
 */
#include "app/Unit1.h"

#include "app/Display.h"
#include "platform/Exceptions.h"

QString TForm1::serverText(std::string_view bytes) const { return displayText(bytes, SiteCharset); }

std::string TForm1::serverName(std::string_view utf8) const { return platform::nameToSend(utf8, SiteCharset); }

std::string TForm1::localNameOf(const std::string& remote) const { return platform::localName(remote, SiteCharset); }

std::string TForm1::remoteNameOf(const std::string& local)
{
    try {
        return serverName(local);
    } catch (const Exception& refused) {
        // Empties the pending names and throws, so the function never ends without a value.
        failTransfers(refused.Message);
    }
}
