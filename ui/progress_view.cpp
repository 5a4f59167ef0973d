#include "ui/progress_view.h"

#include "ui/progress_line_bar.h"

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>

namespace {

// The bar's range while it follows the bytes of a pass.
constexpr int kPassPermille = 1000;

// The bar's range is 1 … total. A total of 0 (nothing counted yet) shows an
// empty bar, and a position outside the range is shown at its nearer end.
void ShowCountOnBar(QProgressBar* bar, int current, int total)
{
    if (total < 1) {
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    // One step from 1 to 1 cannot be drawn as a range; a full bar shows it.
    const int minimum = total > 1 ? 1 : 0;
    bar->setRange(minimum, total);
    bar->setValue(std::clamp(current, minimum, total));
}

} // namespace

ProgressView::ProgressView(ProgressLineBar* bar, QLabel* count)
    : m_bar(bar)
    , m_count(count)
{
    m_bar->setTextVisible(false);
}

void ProgressView::StartTask()
{
    m_barFollowsBytes = false;
    m_bar->SetLine(QString());
}

void ProgressView::EndTask()
{
    m_bar->SetLine(QString());
}

void ProgressView::ShowCount(int current, int total)
{
    m_count->setText(QStringLiteral("%1/%2").arg(current).arg(total));
    if (!m_barFollowsBytes)
        ShowCountOnBar(m_bar, current, total);
}

void ProgressView::ShowTransfer(const TransferFigures& figures, int passPermille)
{
    if (passPermille >= 0) {
        m_barFollowsBytes = true;
        m_bar->setRange(0, kPassPermille);
        m_bar->setValue(passPermille);
    }
    const QFontMetrics metrics(m_bar->font());
    // The style keeps some air at either end of the bar's text.
    const int room = m_bar->contentsRect().width() - 2 * metrics.averageCharWidth();
    m_bar->SetLine(
        FittedTransferLine(figures, room, [&](const QString& line) { return metrics.horizontalAdvance(line); }));
}
