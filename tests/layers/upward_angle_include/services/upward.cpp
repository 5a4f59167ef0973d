// An engine file that reaches up into the command line in angle brackets:
// the layering check must reject it too.
#include <console/console_window.h>
