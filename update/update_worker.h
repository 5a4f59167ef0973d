#pragma once

#include "task/update_task.h"

// One whole update run, the body of the update task thread: checks the
// credentials with the server and, by the answer, replaces the updater,
// brings the card up to date, reports a refusal or leads the owner through
// registration. Every outcome reaches the owner through the task's window.
// Returns 0 whatever the outcome.
int UpdateWorker(UpdateTask& task);
