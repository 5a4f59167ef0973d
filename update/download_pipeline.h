#pragma once

#include "net/server_features.h"
#include "task/update_task.h"
#include "update/run_summary.h"

#include <QByteArray>

class HttpSession;

// The download pass for a well-formed file list of `count` entries (the
// update check's answer): uploads the card's logs, brings every listed file
// onto the card, ends the pass with the server, records ver.dat and pass.ini
// and tells the owner the outcome. Runs on the update worker's thread, on the
// run's request session. features: what the server agreed to in the check;
// with "resume", a cut transfer goes on where it stopped. downloadSession,
// the run's other session, fetches from the caches that signed links name
// ("links"). Returns how the pass ended, for the status log.
RunSummary RunDownloadPipeline(UpdateTask& task, HttpSession& requestSession, const QByteArray& answer, int count,
                               const ServerFeatures& features = {}, HttpSession* downloadSession = nullptr);
