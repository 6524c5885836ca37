#pragma once
// Placing top-level windows.

class QWidget;

// Moves `window` so that it lies in the middle of the screen it is on.
void centreOnScreen(QWidget& window);
