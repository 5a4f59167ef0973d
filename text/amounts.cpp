/*
 * Formats sizes, rates and times as text; sizes use the C locale whatever the user's settings.
 */
#include "text/amounts.h"

#include <QLocale>

#include <cmath>

QString DataAmount(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

QString DataRate(double bytesPerSecond)
{
    return DataAmount(qint64(bytesPerSecond)) + QStringLiteral("/s");
}

QString Duration(qint64 seconds)
{
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString MegabytesNeeded(qint64 bytes)
{
    // One byte over 104857.6 is a tiny fraction, which ceil lifts to 1 and the last division makes
    // 0.1.
    constexpr double kBytesPerTenthMegabyte = 1024.0 * 1024.0 / 10.0;
    return QString::number(std::ceil(double(bytes) / kBytesPerTenthMegabyte) / 10.0, 'f', 1);
}
