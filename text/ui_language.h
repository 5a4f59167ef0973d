#pragma once

#include <QLocale>
#include <QtGlobal>

// Windows language id of a locale (Japanese 0x0411, English (US) 0x0409,
// Chinese (PRC) 0x0804, ...); 0x0409 for a language this program does not know.
quint16 LanguageIdForLocale(const QLocale& locale);

// Reads the user's first interface language. main() calls it before anything
// else, before any thread starts; until then the language is English (0x0409).
void InitUiLanguage();

// The interface language's Windows language id, fixed for the process's life.
quint16 UiLanguageId();

// Only the exact id 0x0411 selects the Japanese interface.
bool IsJapaneseInterface();

// Tests only, and only while no other thread runs.
void SetUiLanguageIdForTesting(quint16 languageId);
