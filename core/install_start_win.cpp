/*
 * Defines a TForm1 mouse handler that ignores its arguments and does nothing.
 */
#include "ui/main_window.h"

void TForm1::Image7MouseUp(TGraphicControl&, const TMouseEventArgs&) {}
