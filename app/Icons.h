#pragma once
// Pictures come from the desktop's icon theme where it has them, else from the style, so a
// button is never blank.
#include <QIcon>
#include <QStyle>

QIcon themedIcon(const char* themeName, QStyle::StandardPixmap fallback);

// The program's own picture: its windows' icon and the about box's.
QIcon programIcon();
