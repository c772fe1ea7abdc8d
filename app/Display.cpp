/*
 * Converts between bytes and Qt text, passing lengths along so that a zero byte inside does not
 * end the text early.
 */
#include "app/Display.h"

#include <QFile>

QString displayText(std::string_view bytes, platform::Charset charset)
{
    const std::string text = platform::decodeName(bytes, charset);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string localBytes(const QString& name)
{
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}
