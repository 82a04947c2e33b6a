/*
 * Makes Polish the default locale and installs the toolkit's own Polish catalogue from its
 * translations directory.
 */
#include "shell/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

bool InstallPolishTranslations(QCoreApplication& app) {
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    QLocale::setDefault(polish);
    auto translator = std::make_unique<QTranslator>();
    // The default locale is already set even if this load fails.
    if (!translator->load(polish, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // The application now owns the translator; the unique_ptr releases it only after a successful
    // load.
    translator->setParent(&app);
    return QCoreApplication::installTranslator(translator.release());
}
