/*
 * Implements the gate that holds a worker thread and the counter that shows whether a widget still
 * repaints, both with waits limited to 30 seconds.
 */
#include "gui_probes.h"

#include <QEvent>
#include <QTest>
#include <QWidget>
#include <chrono>

namespace {

constexpr int kWaitMs = 30000;

} // namespace

Gate::Gate()
    : m_opened(m_open.get_future().share())
{
}

void Gate::Wait()
{
    m_reached = true;
    // Each waiting thread uses its own copy of the shared future.
    const std::shared_future<void> opened = m_opened;
    opened.wait_for(std::chrono::milliseconds(kWaitMs));
}

bool Gate::WaitUntilReached() const
{
    return QTest::qWaitFor([this] { return Reached(); }, kWaitMs);
}

void Gate::Open()
{
    // Allowed once per gate; a second set_value would throw.
    m_open.set_value();
}

PaintCounter::PaintCounter(QWidget* widget)
    : m_widget(widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::Repaints()
{
    const int before = m_count;
    m_widget->update();
    return QTest::qWaitFor([&] { return m_count > before; }, kWaitMs);
}

bool PaintCounter::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint)
        ++m_count;
    // False passes the event on, so the widget still paints.
    return false;
}
