#pragma once

#include "task/update_task.h"

#include <functional>
#include <memory>

// What a task does; only an update can carry the batch flag.
enum class TaskKind { Update, Manual, ChangeRegistration };

// A task's work, run on the worker thread; its result is the task's outcome.
using TaskBody = std::function<int(UpdateTask&)>;

// Runs body(*task) on a new worker thread, then posts UM_TASK_DONE to the
// task's window and, for an update task in batch mode, UM_CLOSE_UPDATER with
// wparam 0, whatever the outcome; then releases the task. The thread is
// detached: the program does not wait for a worker when it ends.
// False when the thread could not be started: the task is released and
// nothing will be posted, so the window must return to idle by itself.
bool StartTaskThread(TaskBody body, std::unique_ptr<UpdateTask> task, TaskKind kind);
