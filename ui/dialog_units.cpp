#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <QWidget>

namespace {

int HorizontalPixels(const QFontMetrics& metrics, int units)
{
    return units * metrics.averageCharWidth() / 4;
}

int VerticalPixels(const QFontMetrics& metrics, int units)
{
    return units * metrics.height() / 8;
}

} // namespace

QSize DialogUnitsSize(const QWidget* widget, int width, int height)
{
    const QFontMetrics metrics = widget->fontMetrics();
    return {HorizontalPixels(metrics, width), VerticalPixels(metrics, height)};
}

QRect DialogUnitsRect(const QWidget* widget, int x, int y, int width, int height)
{
    const QFontMetrics metrics = widget->fontMetrics();
    return {QPoint(HorizontalPixels(metrics, x), VerticalPixels(metrics, y)), DialogUnitsSize(widget, width, height)};
}
