#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// The dialog base units of the widget's font, in pixels, as the platform
// defines them: the width is the average width of the 52 Latin letters
// "A".."Z" and "a".."z", rounded; the height is the font's line height. A
// CJK font's own average character width would make every window about
// twice as wide as its template; its Latin letters keep the proportions.
QSize DialogBaseUnits(const QWidget* widget);

// Dialog units of a template turned into pixels with the widget's font: a
// horizontal unit is a quarter of the base width, a vertical unit an eighth
// of the base height, rounded to the nearest pixel.
QSize DialogUnitsSize(const QWidget* widget, int width, int height);
QRect DialogUnitsRect(const QWidget* widget, int x, int y, int width, int height);
