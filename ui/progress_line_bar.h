#pragma once

#include <QProgressBar>

// A progress bar that shows a line of its own as it is, never as a format
// ("%p" in a file's name stays "%p").
class ProgressLineBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

    void SetLine(const QString& line);
    QString text() const override { return m_line; }

private:
    QString m_line;
};
