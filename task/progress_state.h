#pragma once

#include <QString>
#include <atomic>
#include <mutex>

// One copy of what the main window shows: the status log and the counters.
struct ProgressSnapshot {
    QString text;
    int current = 0;
    int total = 0;
    bool operator==(const ProgressSnapshot&) const = default;
};

// What workers show in the main window. One lock guards the text and the
// counters and is held only for one change or one copy. The hand-over flag
// tells a waiting worker that the window has taken its copy. The counters
// keep their values from one task to the next; each task sets what it needs.
class ProgressState {
public:
    void SetStatus(const QString& text);
    void AppendStatus(const QString& text);
    void SetCurrent(int current);
    void AddCurrent(int steps);
    void SetTotal(int total);
    void SetCounters(int current, int total);
    ProgressSnapshot Snapshot() const;

    void RaiseHandOverFlag();
    // Lowers the flag and wakes a worker waiting for it.
    void LowerHandOverFlag();
    bool IsHandOverFlagRaised() const;
    // Blocks, without using the processor, while the flag stays raised.
    void WaitWhileHandOverFlagRaised() const;

private:
    mutable std::mutex m_lock;
    QString m_text;
    int m_current = 0;
    int m_total = 0;
    std::atomic<bool> m_handOver{false};
};

// The process-wide instance. It is never destroyed, because a worker may
// still be running while the process exits.
ProgressState& GetProgressState();
