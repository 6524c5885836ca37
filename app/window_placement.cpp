#include "window_placement.h"

#include <QRect>
#include <QScreen>
#include <QWidget>

void centreOnScreen(QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) return;
  QRect placed(QPoint(), window.frameGeometry().size());
  placed.moveCenter(screen->availableGeometry().center());
  window.move(placed.topLeft());
}
