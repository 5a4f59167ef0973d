#pragma once

struct UpdateTask;

// The task body of the main window's "Change user info" command, run on a
// worker thread while the window keeps its task controls disabled: after
// the privacy policy is accepted it shows the connecting line, checks the
// task's credentials with the server and, when the answer allows, opens the
// registration form on the same session, whose cookies tie the registration
// to the device. Every question goes through the task's window; always
// returns 0.
int ChangeRegistration(UpdateTask& task);
