#include "shadow_label.h"

#include <QPainter>

void ShadowLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  int flags = int(alignment());
  if (wordWrap()) flags |= Qt::TextWordWrap;

  painter.setPen(palette().color(QPalette::Light));
  painter.drawText(area.translated(shadowOffset, shadowOffset), flags, text());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(area, flags, text());
}
