#pragma once

#include "task/task_window.h"

#include <curl/curl.h>
#include <functional>

// Shows the worker's latest change of ProgressState: raises the hand-over
// flag, posts UM_STATUS_CHANGED and waits, without a time limit, until the
// window has copied the state and lowered the flag. Between posting and
// waiting it runs `between`, so a worker can do useful work meanwhile.
// Returns at once when the window is closed, and as soon as it closes.
void HandOverStatus(TaskWindow& window, const std::function<void()>& between = {});

// libcurl's transfer-progress function for downloads; context is the
// UpdateTask. Sets the counters to the kilobytes expected and received and
// posts UM_STATUS_CHANGED without waiting. Always 0: never aborts a transfer.
int DownloadProgress(void* context, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
