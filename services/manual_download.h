#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct UpdateTask;

// The user-manual task body, run on its own worker thread: asks the server
// where the manual is, downloads it with progress, lets the owner choose
// where to save it and opens the saved copy. Every outcome is shown through
// the task's window; always returns 0.
int DownloadManual(UpdateTask& task);

// The PDF's URL that a valid answer names ("PDF AT: http://…"): everything
// after "PDF AT: ", unchanged. Nothing for any other answer.
std::optional<QByteArray> ManualUrlFromAnswer(const QByteArray& answer);

// The longest default file name that the save dialog is offered, in characters.
inline constexpr qsizetype kMaxManualFileNameLength = 99;

// The save dialog's default name for the manual named by the server's answer
// ("PDF AT: <url>"): the text after the last "/" that lies before the final
// two bytes, so a URL ending in "/" yields its last segment with that "/".
// A longer name keeps its last kMaxManualFileNameLength characters, so that
// its extension survives.
QString ManualDefaultFileName(const QByteArray& answer);
