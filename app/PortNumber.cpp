/*
 * Reads a port and refuses numbers outside 1 to 65535 while still 32 bits wide; cut to 16 bits,
 * 65557 would pass as 21.
 */
#include "app/PortNumber.h"

#include "platform/Conversions.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>

#include <string>

std::int32_t portNumber(std::string_view text)
{
    const std::int32_t port = StrToInt(text);
    if (port < 1 || port > 65535)
        throw EConvertError(QCoreApplication::translate("PortNumber", "Порт %1 вне допустимых пределов 1–65535")
                                .arg(port)
                                .toStdString());
    return port;
}
