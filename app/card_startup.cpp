/*
 * Turns the located card folder into the process's working directory, asking the owner where
 * needed. Each early return leaves entered false, and exitCode tells a cancel (0) from an error
 * (1).
 */
#include "app/card_startup.h"

#include "ui/card_chooser.h"
#include "update/card_recognition.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

constexpr int kUsageError = 1;

void SayError(const QString& text)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    std::fprintf(stderr, "%s: %s\n", qPrintable(program), qPrintable(text));
}

} // namespace

CardStart EnterCard(const CardLocationFacts& facts)
{
    const CardLocation location = LocateCard(facts);
    CardStart start;
    // Set before any return, so the caller gets it whatever the outcome.
    start.installed = location.installed;
    QString card = location.folder;
    switch (location.kind) {
    case CardLocationKind::Found:
        // The folder the program runs from holds it; a named one may be anything.
        if (facts.cardOption && !IsCardFolder(card)) {
            switch (AskAboutNotACard(card)) {
            case NotACardAnswer::UseAnyway:
                break;
            case NotACardAnswer::Cancel:
                return start;
            case NotACardAnswer::ChooseAgain:
                // The newly chosen folder is not tested again here; an empty answer counts as a
                // cancel.
                card = AskForCard(card);
                if (card.isEmpty())
                    return start;
                break;
            }
        }
        break;
    case CardLocationKind::NoSuchFolder:
        // An empty folder means --card came without a value; a missing folder x gives "--card x:
        // no such folder".
        SayError(card.isEmpty() ? QStringLiteral("--card needs the card's folder")
                                : QStringLiteral("--card %1: no such folder").arg(card));
        start.exitCode = kUsageError;
        return start;
    case CardLocationKind::Ask:
        card = AskForCard(location.folder);
        if (card.isEmpty())
            return start;
        break;
    }
    // Last step, so entered becomes true only once relative paths resolve inside the card.
    if (!QDir::setCurrent(card)) {
        SayError(QStringLiteral("cannot work in the card's folder %1").arg(card));
        start.exitCode = kUsageError;
        return start;
    }
    start.entered = true;
    return start;
}
