#include "app/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

void DisableCoreDumps()
{
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // Also keeps other processes of this user from reading its memory.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}
