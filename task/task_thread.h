#pragma once

#include "task/update_task.h"

#include <chrono>
#include <functional>
#include <memory>

// What a task does; only an update can carry the batch flag.
enum class TaskKind { Update, Manual, ChangeRegistration };

// A task's work, run on the worker thread; its result is the task's outcome.
using TaskBody = std::function<int(UpdateTask&)>;

// Runs body(*task) on a new worker thread, then posts UM_TASK_DONE to the
// task's window and, for an update task in batch mode, UM_CLOSE_UPDATER with
// wparam 0, whatever the outcome; then releases the task.
// False when the thread could not be started: the task is released and
// nothing will be posted, so the window must return to idle by itself.
bool StartTaskThread(TaskBody body, std::unique_ptr<UpdateTask> task, TaskKind kind);

// Before the program ends: waits up to patience for every worker to release
// its task, and then until each one that has is wholly gone, so that nothing
// torn down as the process ends (libcurl, its TLS library) is still in use on
// it. True when none was left; false when a worker still held its task, which
// is then left running: the caller must end the process at once (std::_Exit).
bool EndTaskThreads(std::chrono::milliseconds patience = std::chrono::seconds(1));
