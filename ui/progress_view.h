#pragma once

#include "text/transfer_line.h"

class ProgressLineBar;
class QLabel;

// The main window's progress: the count of the task's steps above the bar
// ("2/5"), and the bar, which follows that count until a pass reports its
// bytes and then follows the bytes of the whole pass, naming the file under
// way. The window owns both controls.
class ProgressView {
public:
    ProgressView(ProgressLineBar* bar, QLabel* count);

    // A task starts: the bar follows the count again and names no file.
    void StartTask();
    // The task has ended: the bar keeps where the pass ended and names no
    // file; the status log's last line tells the rest.
    void EndTask();
    // The task's count of steps, as the status last told it.
    void ShowCount(int current, int total);
    // The file under way, and the part of the pass done in thousandths (-1:
    // a card file is being checked, the bar stays).
    void ShowTransfer(const TransferFigures& figures, int passPermille);

private:
    ProgressLineBar* m_bar;
    QLabel* m_count;
    // While a pass fetches files the bar follows its bytes, not the count.
    bool m_barFollowsBytes = false;
};
