/*
 * Turns a transfer rate and a number of seconds into the short texts shown to the user.
 */
#include "app/RateText.h"

#include <QCoreApplication>

QString rateText(double bytesPerSecond)
{
    if (bytesPerSecond >= 1e6)
        return QCoreApplication::translate("TransferProgress", "%1 МБ/с").arg(bytesPerSecond / 1e6, 0, 'f', 1);
    return QCoreApplication::translate("TransferProgress", "%1 КБ/с").arg(bytesPerSecond / 1e3, 0, 'f', 0);
}

QString durationText(std::int64_t seconds)
{
    const auto two = [](std::int64_t n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // For 3725 seconds: 3725 % 60 is 5, 62 % 60 is 2 and 3725 / 3600 is 1, giving "1:02:05".
    const QString tail = QLatin1Char(':') + two(seconds % 60);
    if (seconds >= 3600)
        return QString::number(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + tail;
    return QString::number(seconds / 60) + tail;
}
