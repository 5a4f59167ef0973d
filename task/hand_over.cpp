#include "task/hand_over.h"

#include "task/progress_state.h"
#include "task/update_task.h"
#include "task/window_messages.h"

#include <algorithm>
#include <limits>

namespace {

// Whole kilobytes, computed on the full count so that transfers beyond
// 2 GiB still show correctly; clamped into the counters' range.
int KiloBytes(curl_off_t bytes)
{
    return static_cast<int>(std::clamp<curl_off_t>(bytes / 1024,
                                                   std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

} // namespace

void HandOverStatus(TaskWindow& window, const std::function<void()>& between)
{
    if (!window.IsOpen())
        return;
    ProgressState& state = GetProgressState();
    state.RaiseHandOverFlag();
    window.PostWindowMessage(UM_STATUS_CHANGED, 0);
    if (between)
        between();
    // A closing window makes IsOpen() false before it lowers the flag, so
    // either this check sees it closed or the wait sees the flag fall.
    while (state.IsHandOverFlagRaised() && window.IsOpen())
        state.WaitWhileHandOverFlagRaised();
}

int DownloadProgress(void* context, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    const UpdateTask& task = *static_cast<const UpdateTask*>(context);
    GetProgressState().SetCounters(KiloBytes(dlnow), KiloBytes(dltotal));
    task.window->PostWindowMessage(UM_STATUS_CHANGED, 0);
    TransferProgress bytes;
    bytes.received = dlnow;
    bytes.expected = dltotal > 0 ? dltotal : -1;
    task.window->ShowTransferProgress(bytes);
    return 0;
}
