#include "task/task_thread.h"

#include "task/window_messages.h"

#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>

namespace {

// A worker thread, and whether it has released its task: from then on it
// only ends, and may be joined at once.
struct Worker {
    std::thread thread;
    bool released = false;
};

// Every worker not yet joined, and every one let go that still holds its
// task. Never destroyed: a joinable thread must not meet a destructor as the
// process ends.
struct Workers {
    std::mutex lock;
    std::condition_variable changed;
    std::list<Worker> list;
};

Workers& AllWorkers()
{
    static Workers* const workers = new Workers;
    return *workers;
}

// The worker's entry stays until it has been marked: only then is it joined
// or forgotten.
void MarkReleased(Worker* worker)
{
    Workers& workers = AllWorkers();
    {
        std::lock_guard guard(workers.lock);
        worker->released = true;
    }
    workers.changed.notify_all();
}

void RunTask(const TaskBody& body, std::unique_ptr<UpdateTask> task, TaskKind kind, Worker* worker)
{
    body(*task);
    task->window->PostWindowMessage(UM_TASK_DONE, 0);
    if (kind == TaskKind::Update && task->batch != 0)
        task->window->PostWindowMessage(UM_CLOSE_UPDATER, 0);
    task.reset();
    MarkReleased(worker);
}

// Joins the workers that have released their tasks and forgets them; one
// already let go is only forgotten. Called with the lock held.
void JoinReleased(std::list<Worker>& list)
{
    list.remove_if([](Worker& worker) {
        if (!worker.released)
            return false;
        if (worker.thread.joinable())
            worker.thread.join();
        return true;
    });
}

} // namespace

bool StartTaskThread(TaskBody body, std::unique_ptr<UpdateTask> task, TaskKind kind)
{
    Workers& workers = AllWorkers();
    std::lock_guard guard(workers.lock);
    JoinReleased(workers.list);
    try {
        workers.list.emplace_back();
        Worker& worker = workers.list.back();
        worker.thread = std::thread(RunTask, std::move(body), std::move(task), kind, &worker);
    } catch (const std::exception&) {
        workers.list.pop_back();
        return false;
    }
    return true;
}

bool EndTaskThreads(std::chrono::milliseconds patience)
{
    Workers& workers = AllWorkers();
    std::unique_lock guard(workers.lock);
    const bool allReleased = workers.changed.wait_for(guard, patience, [&] {
        for (const Worker& worker : workers.list) {
            if (!worker.released)
                return false;
        }
        return true;
    });
    JoinReleased(workers.list);
    // A worker left running keeps its entry, which it marks when it lets go.
    for (Worker& worker : workers.list) {
        if (worker.thread.joinable())
            worker.thread.detach();
    }
    return allReleased;
}
