#pragma once

class QCoreApplication;

// Loads Qt's own translation for the interface language ("qtbase_ja" from
// Qt's translations folder when it is Japanese), so that standard buttons
// and the file dialog speak the language of the program's own texts. False
// when the translation is needed but missing; the texts then stay English.
bool LoadQtTranslations(QCoreApplication& application);
