/*
 * Turns the system's first interface language into a Windows language id and keeps it in one
 * variable for the whole program. InitUiLanguage sets it once, and the other functions only read
 * it. LanguageIdForLocale does the mapping without touching that variable.
 */
#include "text/ui_language.h"

#include <QStringList>

namespace {

constexpr quint16 kEnglishUnitedStates = 0x0409;

struct LanguageIdRow {
    QLocale::Language language;
    QLocale::Territory territory; // AnyTerritory: the language's default
    quint16 id;
};

// The first matching row wins, so rows with a territory must stand before their language's
// AnyTerritory row. British English gives 0x0809, while Australian English falls through to
// 0x0409.
constexpr LanguageIdRow kLanguageIds[] = {
    {QLocale::Japanese, QLocale::AnyTerritory, 0x0411},
    {QLocale::English, QLocale::UnitedKingdom, 0x0809},
    {QLocale::English, QLocale::AnyTerritory, kEnglishUnitedStates},
    {QLocale::Chinese, QLocale::Taiwan, 0x0404},
    {QLocale::Chinese, QLocale::HongKong, 0x0C04},
    {QLocale::Chinese, QLocale::AnyTerritory, 0x0804},
    {QLocale::Korean, QLocale::AnyTerritory, 0x0412},
    {QLocale::German, QLocale::AnyTerritory, 0x0407},
    {QLocale::French, QLocale::AnyTerritory, 0x040C},
    {QLocale::Spanish, QLocale::AnyTerritory, 0x0C0A},
    {QLocale::Italian, QLocale::AnyTerritory, 0x0410},
};

// Written only before threads start, so readers need no lock.
quint16 g_uiLanguageId = kEnglishUnitedStates;

} // namespace

quint16 LanguageIdForLocale(const QLocale& locale)
{
    for (const LanguageIdRow& row : kLanguageIds) {
        if (row.language == locale.language()
            && (row.territory == QLocale::AnyTerritory || row.territory == locale.territory()))
            return row.id;
    }
    return kEnglishUnitedStates;
}

void InitUiLanguage()
{
    const QStringList languages = QLocale::system().uiLanguages();
    // Only the first language counts: French before Japanese gives 0x040C, and so not the Japanese
    // interface. An empty list gives English.
    g_uiLanguageId = languages.isEmpty() ? kEnglishUnitedStates : LanguageIdForLocale(QLocale(languages.first()));
}

quint16 UiLanguageId()
{
    return g_uiLanguageId;
}

bool IsJapaneseInterface()
{
    return g_uiLanguageId == 0x0411;
}

void SetUiLanguageIdForTesting(quint16 languageId)
{
    g_uiLanguageId = languageId;
}
