#pragma once

#include <QString>
#include <QtGlobal>

class HttpSession;

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxIcon { None, Warning, Information, Error, Question };

// Answers of boxes and dialogs, with the values the platform gives them
// (windows.h defines the same names with the same values).
#ifndef IDOK
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
#endif

// The bytes of one download under way.
struct TransferProgress {
    int index = -1;         // the file's place in the file list, from 0; -1 outside a list
    int count = 0;          // files in the list; 0 outside a list
    QString name;           // the file's card path; empty outside a list
    qint64 received = 0;    // the file's bytes received so far
    qint64 expected = -1;   // the bytes expected; -1 when not known
    bool finished = false;  // the file is complete and in place
    // The whole pass: the bytes of its files done before this one, and of
    // all the files it fetches; 0 outside a list.
    qint64 passDone = 0;
    qint64 passSize = 0;
    bool checking = false;  // a file on the card being checked, not received
    // A file built from the blocks that the card already holds: the bytes
    // of it taken from the card, and those fetched from the server.
    qint64 fromCard = 0;
    qint64 fetched = 0;
};

// The worker's one view of the main window. A worker never touches widgets;
// it posts what happened and asks the window, which owns every question.
// Every member may be called from a worker thread.
class TaskWindow {
public:
    virtual ~TaskWindow() = default;

    // Queues the message for the window and returns at once. After the
    // window has closed the message is lost.
    virtual void PostWindowMessage(unsigned message, quintptr wparam) = 0;

    // Shows a modal box owned by the window and returns the button pressed
    // (IDOK, IDYES or IDNO); blocks the caller until it is answered.
    virtual int ShowMessageBox(const QString& text, MessageBoxButtons buttons, MessageBoxIcon icon) = 0;

    // The privacy-policy dialog: IDOK when accepted, else IDCANCEL.
    virtual int RunAgreementDialog() = 0;

    // The registration form, which submits the details on the session.
    virtual void RunRegistrationForm(HttpSession& session) = 0;

    // The save-file dialog; an empty string when the owner cancelled.
    virtual QString AskSavePath(const QString& defaultName) = 0;

    // Opens the document with the desktop's default application.
    virtual void OpenFile(const QString& path) = 0;

    // Byte progress of a download, called as bytes arrive (often) and once
    // more when a listed file is finished. The window shows its progress
    // from ProgressState and has no use for it.
    virtual void ShowTransferProgress(const TransferProgress&) {}

    // A cut download goes on: received is the byte that it resumes from.
    virtual void ShowTransferResumed(const TransferProgress&) {}

    // Why the message that follows refuses the maker's signed catalogue or a
    // file (a word such as "signature"); the status log says it too.
    virtual void TellRefusalReason(const QString&) {}

    // False once the window has closed or the program is ending. A closed
    // window answers every question with IDCANCEL, IDNO or an empty path.
    //
    // A worker may be waiting in HandOverStatus when the window closes, so
    // closing must first make IsOpen() false and only then lower the hand-over
    // flag (ProgressState::LowerHandOverFlag, which wakes waiters); the waiter
    // checks IsOpen() after raising the flag and after each wake-up, so its
    // wait always ends.
    virtual bool IsOpen() const = 0;
};
