#include "app/Icons.h"

#include <QApplication>

QIcon themedIcon(const char* themeName, QStyle::StandardPixmap fallback)
{
    const QString name = QString::fromLatin1(themeName);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QApplication::style()->standardIcon(fallback);
}

// The installed program's own icon (hicolor) where the theme finds it.
QIcon programIcon()
{
    const QString own = QStringLiteral("org.tolvex.Tolvex");
    if (QIcon::hasThemeIcon(own))
        return QIcon::fromTheme(own);
    return themedIcon("network-server", QStyle::SP_ComputerIcon);
}
