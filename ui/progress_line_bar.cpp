#include "ui/progress_line_bar.h"

void ProgressLineBar::SetLine(const QString& line)
{
    m_line = line;
    setTextVisible(!line.isEmpty());
    setAccessibleDescription(line);
    update();
}
