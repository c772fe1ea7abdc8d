#pragma once
// Names from a server are bytes: in the site's character set, or where the site leaves it to
// us, UTF-8 when they are valid UTF-8, else the Cyrillic Windows code page that servers of
// this program's users speak.
#include "platform/Charset.h"

#include <QString>

#include <string>
#include <string_view>

QString displayText(std::string_view bytes, platform::Charset charset = platform::Charset::automatic);
// The bytes a shown local name stands for (local names are bytes too).
std::string localBytes(const QString& name);
