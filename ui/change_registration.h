#pragma once

class CR880ZeZuDlg;

// The main window's "Change user info" command, run on the GUI thread: after
// the privacy policy is accepted it checks the window's credentials with the
// server and, when the answer allows, opens the registration form on the
// same session, whose cookies tie the registration to the device.
void ChangeRegistration(CR880ZeZuDlg& window);
