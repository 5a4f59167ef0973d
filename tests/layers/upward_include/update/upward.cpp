// An engine file that reaches up into the window: the layering check must reject it.
#include "ui/main_window.h"
