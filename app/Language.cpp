#include "app/Language.h"

#include <QLibraryInfo>
#include <QLocale>

std::unique_ptr<QTranslator> translatorFor(const QStringList& uiLanguages)
{
    auto translator = std::make_unique<QTranslator>();
    // Built into the program, so an installed window finds it wherever it was installed.
    const bool loaded = !uiLanguages.isEmpty() && QLocale(uiLanguages.front()).language() == QLocale::English
                            ? translator->load(QStringLiteral(":/i18n/tolvex_en.qm"))
                            : translator->load(QLocale(QLocale::Russian), QStringLiteral("qtbase"), QStringLiteral("_"),
                                               QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    return loaded ? std::move(translator) : nullptr;
}
