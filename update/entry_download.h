#pragma once

#include "task/update_task.h"
#include "update/entry_plan.h"
#include "update/file_entry.h"

#include <QByteArray>
#include <QString>

#include <optional>

class HttpSession;

// One entry of the pass to download, and what the session may do for it.
struct EntryDownload {
    UpdateTask& task;
    HttpSession& session;
    // The run's download session, for the caches that signed links name; none
    // without one.
    HttpSession* downloadSession = nullptr;
    FileEntry& entry; // its digest becomes the received file's
    const EntryPlan& plan;
    int index = 0;
    int count = 0;
    PassBytes pass;
    // Extensions that the server agreed to: a cut file goes on from where it
    // stopped (resume); a file is built from the blocks the card holds (delta);
    // the bytes come from caches by signed links (links).
    bool mayResume = false;
    bool mayDelta = false;
    bool mayLink = false;
    QByteArray sha256; // the signed catalogue's, or empty
};

// How the download of an entry ended.
struct DownloadedEntry {
    enum class End {
        InPlace, // the file was written
        Held,    // the card's copy proved to be the listed file after all
        Failed,  // the pass stops with `failure`; the owner has been shown it
    };
    End end = End::Failed;
    QString failure;
    // What the file cost: its size or, built from the blocks the card holds,
    // the bytes fetched for it.
    qint64 fetched = 0;
};

// Requests the entry and writes it onto the card.
DownloadedEntry DownloadEntry(const EntryDownload& download);
