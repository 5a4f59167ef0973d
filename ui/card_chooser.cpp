/*
 * Lets the owner pick the folder to update and holds back one that IsCardFolder does not accept.
 * AskForCard goes round between the folder chooser and AskAboutNotACard, which in turn needs a yes
 * from ConfirmNewCard before such a folder counts.
 */
#include "ui/card_chooser.h"

#include "text/notices.h"
#include "ui/message_box.h"
#include "ui/main_window.h"
#include "update/card_recognition.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

bool ConfirmNewCard(const QString& folder)
{
    QMessageBox box(QMessageBox::Warning, MainWindowTitle(),
                    NoticeText(Notice::UseAsNewCard, QDir::toNativeSeparators(folder)),
                    QMessageBox::Yes | QMessageBox::No);
    // Writing into the wrong folder is the harm: the safe answer is the default.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    KeepTitleWhole(box);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

NotACardAnswer AskAboutNotACard(const QString& folder)
{
    QMessageBox box(QMessageBox::Warning, MainWindowTitle(), NoticeText(Notice::NotACard), QMessageBox::NoButton);
    QPushButton* chooseAgain = box.addButton(NoticeText(Notice::ChooseAgain), QMessageBox::AcceptRole);
    QPushButton* useAnyway = box.addButton(NoticeText(Notice::UseThisFolder), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(chooseAgain);
    box.setEscapeButton(QMessageBox::Cancel);
    KeepTitleWhole(box);
    box.exec();
    // The answer is read from the clicked button, as exec() gives no standard button value for
    // buttons added with a text of their own.
    if (box.clickedButton() == chooseAgain)
        return NotACardAnswer::ChooseAgain;
    // A No to the second question leads back to the choice of a folder; it does not cancel the
    // whole task.
    if (box.clickedButton() == useAnyway)
        return ConfirmNewCard(folder) ? NotACardAnswer::UseAnyway : NotACardAnswer::ChooseAgain;
    return NotACardAnswer::Cancel;
}

QString AskForCard(const QString& startFolder)
{
    QString start = startFolder;
    for (;;) {
        const QString folder =
            QFileDialog::getExistingDirectory(nullptr, MainWindowTitle(), start, QFileDialog::ShowDirsOnly);
        // An empty folder means that the chooser was cancelled, and it is passed on as the empty
        // result.
        if (folder.isEmpty() || IsCardFolder(folder))
            return folder;
        switch (AskAboutNotACard(folder)) {
        case NotACardAnswer::UseAnyway:
            return folder;
        case NotACardAnswer::Cancel:
            return QString();
        case NotACardAnswer::ChooseAgain:
            // The next chooser opens at the refused folder, so the owner can go on from there.
            start = folder;
            break;
        }
    }
}
