#pragma once

// MinGW's thread_local variables live in storage that the runtime frees at a
// thread's end, and their destructors run at that end as well, in the order
// in which the two kept their per-thread keys: the storage's key comes
// first once a thread_local has been touched, and a destructor then meets
// freed memory (Qt's per-thread stack for regular expressions crashed the
// update worker's end). Registering a first destructor before any
// thread_local is touched makes the destructors' key the older one, so they
// run first. Called first thing in main. Windows only.
void OrderThreadExitDestructors();
