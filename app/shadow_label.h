#pragma once
// A label that draws its text with a shadow: first in the palette's light
// (button-highlight) colour one pixel right and down, then the text itself.

#include <QLabel>

class ShadowLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // Where the shadow lies relative to the text.
  static constexpr int shadowOffset = 1;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
