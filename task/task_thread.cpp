#include "task/task_thread.h"

#include "task/window_messages.h"

#include <exception>
#include <thread>

namespace {

void RunTask(const TaskBody& body, std::unique_ptr<UpdateTask> task, TaskKind kind)
{
    body(*task);
    task->window->PostWindowMessage(UM_TASK_DONE, 0);
    if (kind == TaskKind::Update && task->batch != 0)
        task->window->PostWindowMessage(UM_CLOSE_UPDATER, 0);
}

} // namespace

bool StartTaskThread(TaskBody body, std::unique_ptr<UpdateTask> task, TaskKind kind)
{
    try {
        std::thread(RunTask, std::move(body), std::move(task), kind).detach();
    } catch (const std::exception&) {
        return false;
    }
    return true;
}
