#pragma once
// The lower triangle of partial correlations drawn as a heatmap that fills
// the room it is given: a diverging scale from -1 (blue) through white to 1
// (red), as the SVG heatmap colours it, the variables' names on both axes and
// a colour legend. Each cell's tooltip gives the pair and its value; with the
// keyboard focus, the arrow keys move a highlighted cell.

#include <QFontMetrics>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "stats/sweep.h"

// A cell of the lower triangle: row i > column j, variables from 0.
struct HeatmapCell {
  int i = 1;
  int j = 0;
  friend bool operator==(const HeatmapCell&, const HeatmapCell&) = default;
};

class HeatmapWidget : public QWidget {
  Q_OBJECT

 public:
  explicit HeatmapWidget(QWidget* parent = nullptr);

  // Shows the pairs of `record` (the pairs it lacks are left grey); a record
  // without pairs shows nothing. The highlighted cell goes back to the first.
  void setRecord(const qalt::SweepRecord& record);
  void clear();
  // The decimal separator of the values shown, the legend's included: the
  // report's.
  void setDecimalSeparator(const std::string& separator);
  // The input file's name, for the caption's title.
  void setSource(const QString& source);
  // The caption above the heatmap: the title and the KMO value, or why the
  // computation stopped.
  QString title() const;
  QString kmoLine() const;

  int order() const { return m_order; }
  // "p(name i, name j) = value", the value to three decimals, or "... not
  // computed"; the names are the variables' whole names.
  QString cellText(HeatmapCell cell) const;
  // The cell under `pos` (widget coordinates), if any.
  std::optional<HeatmapCell> cellAt(QPoint pos) const;
  // Variable k's label on both axes (k from 0): its name, shortened as the
  // SVG heatmap shortens it.
  QString axisLabel(int k) const { return m_labels.at(static_cast<std::size_t>(k)); }
  // Where `cell` is drawn at the widget's present size.
  QRect cellRect(HeatmapCell cell) const;

  HeatmapCell currentCell() const { return m_current; }
  void setCurrentCell(HeatmapCell cell);

  // The heatmap as drawn at `size`, without the highlight: what is exported.
  QImage renderImage(QSize size) const;
  // The size of the exported picture: the SVG heatmap's, widened for the
  // caption; at orders where that would exceed 4096 pixels a side, the
  // largest cells that keep the plot within that side, a pixel at least.
  QSize pictureSize() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The highlighted cell moved, with the cell's text.
  void currentCellChanged(const QString& text);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Geometry;
  Geometry layoutFor(QSize size) const;
  void paint(QPainter& painter, QSize size, bool highlight) const;
  void paintCells(QPainter& painter, const Geometry& g) const;
  void paintLabels(QPainter& painter, const Geometry& g) const;
  void paintLegend(QPainter& painter, const Geometry& g) const;
  void paintCaption(QPainter& painter, const Geometry& g) const;
  static int captionHeight(const QFontMetrics& metrics);
  int legendRoomWide(const QFontMetrics& metrics) const;
  std::optional<qalt::Extended> valueOf(HeatmapCell cell) const;
  QString value3(qalt::Extended p) const;
  QString legendTick(int k) const;
  void showCurrentCellTip();

  int m_order = 0;
  std::vector<std::string> m_names;      // whole, for the tooltips
  std::vector<QString> m_labels;         // shortened for the axes
  std::vector<qalt::Extended> m_values;  // in sweep order, the pairs done
  QImage m_cells;                        // one pixel per cell, transparent above the diagonal
  HeatmapCell m_current;
  std::string m_separator = ".";
  QString m_source;
  std::optional<qalt::Extended> m_kmo;
  QString m_failure;  // the message of the failure that stopped the sweep
  std::optional<std::pair<int, int>> m_failedPair;
};
