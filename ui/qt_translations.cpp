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
    auto* translator = new QTranslator(&application);
#ifdef Q_OS_WIN
    // The program's one file carries them (res/).
    const QString folder = QStringLiteral(":/qt-translations");
#else
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
    if (!translator->load(QStringLiteral("qtbase_ja"), folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
