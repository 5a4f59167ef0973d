#pragma once

class HttpSession;
class QWidget;

// Shows the registration form on the session that carried the update check,
// then tells the owner the outcome in one box owned by the owner window:
// cancelled, submission failed, or submission accepted.
void RunRegistrationForm(QWidget* owner, HttpSession& session);
