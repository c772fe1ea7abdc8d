#pragma once
// The window's language: English where the desktop prefers English, the documented Russian
// everywhere else (the C locale too).
#include <QStringList>
#include <QTranslator>

#include <memory>

// The translator for the desktop's languages, most preferred first: the window's English, or
// Qt's own Russian for its standard buttons; nothing when that cannot be loaded.
std::unique_ptr<QTranslator> translatorFor(const QStringList& uiLanguages);
