#pragma once

#include <QString>
#include <QtGlobal>

// Amounts as the program prints them everywhere (window, command line,
// status log): sizes with one decimal in units of 1024 ("312.4 MB"), rates
// per second, and times as minutes and seconds ("2:05").
QString DataAmount(qint64 bytes);
QString DataRate(double bytesPerSecond);
QString Duration(qint64 seconds);
// Megabytes with one decimal, rounded up, so that what is missing never
// reads as nothing ("0.1" for one byte).
QString MegabytesNeeded(qint64 bytes);
