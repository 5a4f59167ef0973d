/*
 * Tests the condition before the clock on each round, so even a timeout of zero tries it once.
 */
#include "wait_until.h"

#include <QDeadlineTimer>
#include <QThread>

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(pollMs);
    }
}
