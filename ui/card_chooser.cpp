/*
 * Opens a folder chooser without a parent window, titled like the main window.
 */
#include "ui/card_chooser.h"

#include "ui/main_window.h"

#include <QFileDialog>

QString AskForCard(const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(nullptr, MainWindowTitle(), startFolder, QFileDialog::ShowDirsOnly);
}
