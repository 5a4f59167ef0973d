#pragma once

// Keeps the process from leaving a dump of its memory (which holds the
// device's password) behind when it crashes.
void DisableCoreDumps();
