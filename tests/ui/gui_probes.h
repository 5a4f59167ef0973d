#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <future>

class QWidget;

// A point where the code under test waits, on its own thread, until the
// test opens the gate; a generous time-out keeps a failing test from
// hanging. The test sees when the gate has been reached.
class Gate {
public:
    Gate();
    void Wait();
    bool Reached() const { return m_reached.load(); }
    // Processes events until the gate has been reached; false after a
    // generous time-out.
    bool WaitUntilReached() const;
    void Open();

private:
    std::promise<void> m_open;
    std::shared_future<void> m_opened;
    std::atomic<bool> m_reached{false};
};

// Counts the paint events that reach a widget, to see that its window
// still repaints.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget);
    int Count() const { return m_count; }
    // Asks the widget to repaint and processes events until it has; false
    // when it did not repaint within a generous time.
    bool Repaints();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_widget;
    int m_count = 0;
};

// Runs the action on the active modal window of type T once it is open, so
// that no modal loop waits for a person.
template <typename T>
void WhenModalOpens(std::function<void(T*)> action)
{
    QTimer::singleShot(10, [action] {
        if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget()))
            action(window);
        else
            WhenModalOpens<T>(action);
    });
}
