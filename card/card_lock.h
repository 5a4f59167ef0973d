#pragma once

// One run at a time per card: a run holds an operating-system lock on a
// file of the card's root while it changes the card. The system lets the
// lock go when the process ends, however it ends; an updater that starts its
// successor hands the lock on, so that no other run can step in between.

inline constexpr char kCardLockFileName[] = "qtr5800.lock";

enum class CardLockState {
    Held,           // this process holds the card (or nobody can change it: a read-only card)
    Busy,           // another run holds it
    WriteProtected, // the card takes no writes and the lock file cannot be made
    Failed,         // the lock file cannot be made for another reason
};

// Takes the card's lock for this process, or finds it held already: taken
// earlier, or handed on by the updater that started this one.
CardLockState TakeCardLock();

// Lets the lock go.
void ReleaseCardLock();

// Keeps the lock for the program that this one starts next, which inherits
// it; false when a lock is held and cannot be handed on.
bool HandOnCardLock();
