/*
 * Registers a do-nothing destructor with the C++ runtime, purely for the effect of registering.
 */
#include "app/thread_exit_order_windows.h"

extern "C" int __cxa_thread_atexit(void (*destructor)(void*), void* object, void* dsoHandle);
extern "C" void* __dso_handle;

namespace {

void Nothing(void*)
{
}

} // namespace

void OrderThreadExitDestructors()
{
    __cxa_thread_atexit(Nothing, nullptr, &__dso_handle);
}
