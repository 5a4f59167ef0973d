#pragma once

// Starts the verified new_qtr5800.exe in the card's root, detached, as
// "new_qtr5800.exe /e" in the card's folder, once HandOnCardLock has kept the
// card's lock for it, so that no other run steps in; the window closes
// whether it started or not. The window's twin of ContinueInNewUpdater
// (console/new_updater_start.h), which goes on with a command-line run in the
// same console; the front ends may not use each other, so each has its own.
void StartNewUpdater();
