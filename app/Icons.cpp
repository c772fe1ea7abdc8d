#include "app/Icons.h"

#include <QApplication>

QIcon themedIcon(const char* themeName, QStyle::StandardPixmap fallback)
{
    const QString name = QString::fromLatin1(themeName);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QApplication::style()->standardIcon(fallback);
}

QIcon programIcon() { return themedIcon("network-server", QStyle::SP_ComputerIcon); }
