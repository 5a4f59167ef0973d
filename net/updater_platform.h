#pragma once

#include <QByteArray>

// The update check names the platform of the program that asks, so that a
// server with one updater per platform offers only this platform's.
inline constexpr char kPlatformHeader[] = "X-QTR5800-Platform";

// "windows-x86_64", "linux-x86_64" and the like: the system and processor
// this program was built for.
QByteArray UpdaterPlatform();

// "X-QTR5800-Platform: linux-x86_64" for this program.
QByteArray PlatformRequestLine();
