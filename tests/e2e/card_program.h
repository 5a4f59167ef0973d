#pragma once

#include "card_folder.h"
#include "card_mount.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <vector>

class ReferenceServer;

// One software file of a published catalogue, as it must end up on the card.
struct CatalogueFile {
    QString cardPath;  // "/" between folders
    QByteArray bytes;
    bool versioned = false;
    QByteArray version;
};

// Publishes the files (with a manifest for the versioned ones) as the
// server's file list.
bool PublishCatalogue(const ReferenceServer& server, const std::vector<CatalogueFile>& files);

// ver.dat as a pass that downloaded every file writes it: the records in
// list order (by card name), sizes least significant byte first.
QByteArray ExpectedVerDat(std::vector<CatalogueFile> files);

QByteArray CredentialsFileBytes(const QByteArray& serial, const QByteArray& password);

// A temporary card holding the built program as qtr5800.exe, and the
// program started from it: a plain folder, or a FAT32 or exFAT image mounted
// there. Every process working in the card folder, the ones the program
// started itself included, ends with the object, before the card is unmounted.
class CardProgram : public CardFolder {
public:
    explicit CardProgram(CardFormat format = CardFormat::Folder);
    ~CardProgram();

    // The card is mounted and holds the program.
    bool IsValid() const;
    // Why the card could not be mounted.
    QString MountError() const { return m_mount.Error(); }

    // The environment of a program started from the card: offscreen, the
    // given server (trusted through caFile when one is given), no proxy.
    static QProcessEnvironment Environment(const QString& serverUrl, const QString& caFile = {});

    // The environment of a run without a window: neither a display nor a
    // platform plugin named.
    static QProcessEnvironment ConsoleEnvironment(const QString& serverUrl);

    // Keeps the program's standard output and error for StandardOutput()
    // and StandardError() instead of dropping them.
    void KeepOutput();
    QByteArray StandardOutput();
    QByteArray StandardError();

    // Started by its full path; in the card's root unless workingDirectory
    // names another folder.
    bool Start(const QStringList& arguments, const QProcessEnvironment& environment,
               const QString& workingDirectory = QString());
    qint64 Pid() const;
    bool WaitForExit(int timeoutMs);
    int ExitCode() const;
    bool ExitedNormally() const;

    // Processes other than this test whose working directory is the card,
    // apart from those that are ending.
    std::vector<qint64> ProcessesInCard() const;
    // Whether no process is left in the card once the helpers that the
    // program started (the sanitizers' symbolizer) have had a moment to end.
    bool NothingLeftInCard() const;
    // Of those, the ones running a program that lies on the card.
    std::vector<qint64> CardProgramsRunning() const;
    void EndProcess(qint64 pid);
    void EndAll();

private:
    CardMount m_mount;
    QProcess m_process;
};
