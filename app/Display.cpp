#include "app/Display.h"

#include <QFile>
#include <QStringDecoder>

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

QString fromCp1251(std::string_view bytes)
{
    static const iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == iconv_t(-1))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> out(bytes.size() * 3 + 4);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &to, &outLeft) == std::size_t(-1)) {
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // 0x98 is the one byte CP1251 leaves undefined: shown as the replacement character.
        static const char replacement[] = "\xEF\xBF\xBD";
        if (outLeft < 3)
            break;
        for (char c : std::string_view(replacement, 3))
            *to++ = c;
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    return QString::fromUtf8(out.data(), to - out.data());
}

bool plainAscii(std::string_view bytes)
{
    for (unsigned char c : bytes)
        if (c >= 0x80)
            return false;
    return true;
}

}  // namespace

QString displayText(std::string_view bytes)
{
    if (plainAscii(bytes))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        return text;
    return fromCp1251(bytes);
}

std::string localBytes(const QString& name)
{
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}
