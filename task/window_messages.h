#pragma once

// Messages that workers post to the main window. The values are the window's
// own message numbers (WM_USER + 0x101 ...); lparam is always 0.

// The task has ended; wparam 0.
inline constexpr unsigned UM_TASK_DONE = 0x501;
// ProgressState has changed and should be shown; wparam 0.
inline constexpr unsigned UM_STATUS_CHANGED = 0x502;
// Close the main window; wparam nonzero starts the new updater first.
inline constexpr unsigned UM_CLOSE_UPDATER = 0x503;
