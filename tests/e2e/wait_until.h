#pragma once

#include <functional>

// Polls until the condition holds; false when the time ran out.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs = 10);
