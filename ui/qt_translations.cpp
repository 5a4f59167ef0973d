/*
 * Installs Qt's Japanese texts when the interface is Japanese and leaves the application untouched
 * otherwise.
 */
#include "ui/qt_translations.h"

#include "text/ui_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool LoadQtTranslations(QCoreApplication& application)
{
    // English is the language Qt's texts are written in.
    if (!IsJapaneseInterface())
        return true;
    // The application is the parent because an installed translator must stay alive while texts
    // are looked up.
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
