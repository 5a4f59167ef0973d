#pragma once

#include <QString>
#include <optional>

// Whether standard input is a terminal that a password can be asked on.
bool CanAskPassword();

// Asks for the password on the terminal without echoing it: the prompt on
// standard error, one line read from standard input. The terminal's echo
// comes back whatever happens. Empty when an interrupt arrived (see
// interrupt_signals.h) or the input ended before a line. One implementation
// per platform (password_prompt_posix.cpp, password_prompt_windows.cpp).
std::optional<QString> AskPassword(const QString& prompt);
