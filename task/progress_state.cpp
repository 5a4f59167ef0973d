/*
 * Guards the text and counters with one mutex but keeps the hand-over flag in a separate atomic,
 * so a worker waiting on the flag never blocks the window's Snapshot().
 */
#include "task/progress_state.h"

void ProgressState::SetStatus(const QString& text)
{
    std::lock_guard guard(m_lock);
    m_text = text;
}

void ProgressState::AppendStatus(const QString& text)
{
    std::lock_guard guard(m_lock);
    m_text += text;
}

void ProgressState::SetCurrent(int current)
{
    std::lock_guard guard(m_lock);
    m_current = current;
}

void ProgressState::AddCurrent(int steps)
{
    std::lock_guard guard(m_lock);
    m_current += steps;
}

void ProgressState::SetTotal(int total)
{
    std::lock_guard guard(m_lock);
    m_total = total;
}

// Changes both under one lock, so no snapshot pairs a new current with an old total.
void ProgressState::SetCounters(int current, int total)
{
    std::lock_guard guard(m_lock);
    m_current = current;
    m_total = total;
}

ProgressSnapshot ProgressState::Snapshot() const
{
    std::lock_guard guard(m_lock);
    return {m_text, m_current, m_total};
}

void ProgressState::RaiseHandOverFlag()
{
    m_handOver.store(true, std::memory_order_release);
}

void ProgressState::LowerHandOverFlag()
{
    // The store must precede the wake-up, since a woken waiter that still reads true goes back to
    // sleep.
    m_handOver.store(false, std::memory_order_release);
    m_handOver.notify_all();
}

bool ProgressState::IsHandOverFlagRaised() const
{
    return m_handOver.load(std::memory_order_acquire);
}

void ProgressState::WaitWhileHandOverFlagRaised() const
{
    // Returns at once if the flag has already fallen.
    m_handOver.wait(true, std::memory_order_acquire);
}

ProgressState& GetProgressState()
{
    static ProgressState* const state = new ProgressState;
    return *state;
}
