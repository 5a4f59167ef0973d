/*
 * Converts dialog template units to pixels by measuring the widget's current font on each call.
 * Integer arithmetic does the rounding, and positions and sizes pass through the same two scaling
 * helpers.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QString>
#include <QWidget>

namespace {

constexpr char kLatinLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int kLatinLetterCount = 52;

// units * base / divisor, rounded to the nearest pixel; template units are
// never negative.
int Scale(int units, int base, int divisor)
{
    // Adding half the divisor makes the truncating division round: 7 units at base 6 and divisor 4
    // give (42 + 2) / 4 = 11, for 10.5.
    return (units * base + divisor / 2) / divisor;
}

int HorizontalPixels(const QSize& base, int units)
{
    return Scale(units, base.width(), 4);
}

int VerticalPixels(const QSize& base, int units)
{
    return Scale(units, base.height(), 8);
}

} // namespace

QSize DialogBaseUnits(const QWidget* widget)
{
    const QFontMetrics metrics = widget->fontMetrics();
    const int lettersWidth = metrics.horizontalAdvance(QString::fromLatin1(kLatinLetters));
    // Rounds the average the same way: a width of 340 gives (340 + 26) / 52 = 7, where plain
    // division gives 6.
    return {(lettersWidth + kLatinLetterCount / 2) / kLatinLetterCount, metrics.height()};
}

QSize DialogUnitsSize(const QWidget* widget, int width, int height)
{
    const QSize base = DialogBaseUnits(widget);
    return {HorizontalPixels(base, width), VerticalPixels(base, height)};
}

QRect DialogUnitsRect(const QWidget* widget, int x, int y, int width, int height)
{
    const QSize base = DialogBaseUnits(widget);
    return {QPoint(HorizontalPixels(base, x), VerticalPixels(base, y)),
            QSize(HorizontalPixels(base, width), VerticalPixels(base, height))};
}
