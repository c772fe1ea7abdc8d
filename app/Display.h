#pragma once
// Names from a server are bytes of an unknown code page: UTF-8 when they are valid UTF-8,
// else the Cyrillic Windows code page that servers of this program's users speak.
#include <QString>

#include <string>
#include <string_view>

QString displayText(std::string_view bytes);
// The bytes a shown local name stands for (local names are bytes too).
std::string localBytes(const QString& name);
