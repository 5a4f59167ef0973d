#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Dialog units of a template turned into pixels with the widget's font:
// a horizontal unit is a quarter of the average character width, a
// vertical unit an eighth of the line height.
QSize DialogUnitsSize(const QWidget* widget, int width, int height);
QRect DialogUnitsRect(const QWidget* widget, int x, int y, int width, int height);
