#include "heatmap_widget.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "output/record_names.h"
#include "output/svg_heatmap.h"
#include "report/number_format.h"
#include "stats/sweep.h"

namespace {

constexpr int kMargin = 8;
constexpr int kLabelGap = 4;
constexpr int kLegendGap = 16;
constexpr int kLegendWidth = 14;
constexpr int kSmallestLegend = 100;
// A picture larger than this on a side has smaller cells, down to a pixel.
constexpr int kLargestPictureSide = 4096;
constexpr double kCellForValues = 40;  // from here on each cell shows its value
constexpr double kCellForOutlines = 6;
constexpr int kLabelSteps[] = {1, 2, 5, 10, 20, 25, 50, 100};
const char* const kLegendTicks[] = {"1", "0.5", "0", "-0.5", "-1"};

QColor colourOf(const qalt::output::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

std::size_t pairIndex(HeatmapCell cell) {
  const auto i = static_cast<std::size_t>(cell.i);
  return i * (i - 1) / 2 + static_cast<std::size_t>(cell.j);
}

}  // namespace

struct HeatmapWidget::Geometry {
  QSize size;     // of the whole drawing
  QRect caption;  // the title and the KMO line, above everything else
  QRectF plot;    // the (order - 1) x (order - 1) cells
  double cell = 0;
  int labelStep = 1;
  bool uprightColumnLabels = false;
  QRect legend;

  QRectF cellRect(HeatmapCell c) const {
    return {plot.left() + c.j * cell, plot.top() + (c.i - 1) * cell, cell, cell};
  }
  bool labelled(int k) const { return labelStep == 1 || (k + 1) % labelStep == 0; }
};

HeatmapWidget::HeatmapWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setAccessibleName(tr("Heatmap of the partial correlations"));
}

void HeatmapWidget::setRecord(const qalt::SweepRecord& record) {
  clear();
  m_order = record.order;
  for (int k = 0; k < m_order; ++k) {
    m_names.push_back(qalt::output::NameOf(record, k));
    m_labels.push_back(QString::fromStdString(qalt::output::AxisLabel(m_names.back())));
  }
  for (const qalt::PairValue& pair : record.pairs) m_values.push_back(pair.p);
  m_kmo = record.kmo;
  m_failure = record.failure ? QString::fromStdString(record.failure->message()) : QString();
  m_failedPair = record.failedPair;
  if (m_order >= 2) {
    const int cells = m_order - 1;
    m_cells = QImage(cells, cells, QImage::Format_ARGB32);
    m_cells.fill(Qt::transparent);
    for (const auto [i, j] : qalt::PairsInSweepOrder(m_order)) {
      const std::optional<qalt::Extended> p = valueOf({i, j});
      const qalt::output::Rgb rgb = p ? qalt::output::HeatmapColour(*p) : qalt::output::kNotComputed;
      m_cells.setPixelColor(j, i - 1, colourOf(rgb));
    }
  }
  updateGeometry();
  update();
  emit currentCellChanged(m_order >= 2 ? cellText(m_current) : QString());
}

void HeatmapWidget::clear() {
  m_order = 0;
  m_names.clear();
  m_labels.clear();
  m_values.clear();
  m_kmo.reset();
  m_failure.clear();
  m_failedPair.reset();
  m_cells = QImage();
  m_current = HeatmapCell{};
  update();
}

void HeatmapWidget::setDecimalSeparator(const std::string& separator) {
  m_separator = separator;
  update();
}

QString HeatmapWidget::value3(qalt::Extended p) const {
  return QString::fromStdString(qalt::FormatFixed3(p, 0, m_separator));
}

void HeatmapWidget::setSource(const QString& source) {
  m_source = source;
  update();
}

QString HeatmapWidget::title() const {
  return m_source.isEmpty() ? tr("Partial correlations") : tr("Partial correlations, %1").arg(m_source);
}

QString HeatmapWidget::kmoLine() const {
  if (m_kmo) return tr("KMO = %1").arg(value3(*m_kmo));
  if (m_failedPair) {
    const QString pair = QStringLiteral("(%1, %2)")
                             .arg(QString::fromStdString(m_names[m_failedPair->first]),
                                  QString::fromStdString(m_names[m_failedPair->second]));
    return tr("KMO not computed: %1 at pair %2; grey cells were not computed").arg(m_failure, pair);
  }
  return tr("KMO not computed: %1").arg(m_failure);
}

QString HeatmapWidget::legendTick(int k) const {
  QString tick = QString::fromLatin1(kLegendTicks[k]);
  return tick.replace(QLatin1Char('.'), QString::fromStdString(m_separator));
}

std::optional<qalt::Extended> HeatmapWidget::valueOf(HeatmapCell cell) const {
  const std::size_t index = pairIndex(cell);
  if (index >= m_values.size()) return std::nullopt;
  return m_values[index];
}

QString HeatmapWidget::cellText(HeatmapCell cell) const {
  if (cell.i >= m_order || cell.j >= cell.i || cell.j < 0) return QString();
  const QString row = QString::fromStdString(m_names[cell.i]);
  const QString column = QString::fromStdString(m_names[cell.j]);
  const std::optional<qalt::Extended> p = valueOf(cell);
  if (!p) return tr("p(%1, %2) not computed").arg(row, column);
  return tr("p(%1, %2) = %3").arg(row, column, value3(*p));
}

HeatmapWidget::Geometry HeatmapWidget::layoutFor(QSize size) const {
  Geometry g;
  if (m_order < 2) return g;
  const QFontMetrics metrics(font());
  int widest = metrics.horizontalAdvance(QStringLiteral("0"));
  for (const QString& label : m_labels) widest = std::max(widest, metrics.horizontalAdvance(label));
  const int labelRoom = kLabelGap + widest + kLabelGap;
  const int legendRoom = legendRoomWide(metrics);
  const int cells = m_order - 1;
  g.size = size;
  const int top = kMargin + captionHeight(metrics);
  g.caption = QRect(kMargin, kMargin, std::max(size.width() - 2 * kMargin, 0), top - kMargin);
  const double roomWide = size.width() - kMargin - labelRoom - legendRoom;
  const double roomHigh = size.height() - top - kMargin - labelRoom;
  // The cells fill the room, however few they are.
  g.cell = std::max(std::min(roomWide, roomHigh) / cells, 0.0);
  if (g.cell < 1) g.cell = 0;  // no room: nothing is drawn
  const double lineHeight = metrics.height() + 2;
  g.labelStep = kLabelSteps[std::size(kLabelSteps) - 1];
  for (const int step : kLabelSteps) {
    if (step * g.cell >= lineHeight) {
      g.labelStep = step;
      break;
    }
  }
  g.uprightColumnLabels = g.labelStep * g.cell < widest + kLabelGap;
  // Room left beside a plot as high as it can be centres it.
  const double spare = std::max(roomWide - cells * g.cell, 0.0);
  g.plot = QRectF(kMargin + labelRoom + std::floor(spare / 2), top, cells * g.cell, cells * g.cell);
  // The ticks' text reaches half a line above the top and below the bottom.
  const int tickRoom = (metrics.height() + 1) / 2;
  const int legendTop = top + tickRoom;
  const int legendHeight =
      std::min(std::max(static_cast<int>(g.plot.height()) - 2 * tickRoom, kSmallestLegend),
               size.height() - legendTop - std::max(tickRoom, kMargin));
  g.legend = QRect(static_cast<int>(std::ceil(g.plot.right())) + kLegendGap, legendTop, kLegendWidth,
                   std::max(legendHeight, 0));
  return g;
}

std::optional<HeatmapCell> HeatmapWidget::cellAt(QPoint pos) const {
  const Geometry g = layoutFor(size());
  if (g.cell <= 0 || !g.plot.contains(pos)) return std::nullopt;
  const int j = static_cast<int>((pos.x() - g.plot.left()) / g.cell);
  const int i = static_cast<int>((pos.y() - g.plot.top()) / g.cell) + 1;
  if (j >= i || i >= m_order) return std::nullopt;
  return HeatmapCell{i, j};
}

QRect HeatmapWidget::cellRect(HeatmapCell cell) const {
  const Geometry g = layoutFor(size());
  return g.cell > 0 ? g.cellRect(cell).toAlignedRect() : QRect();
}

void HeatmapWidget::setCurrentCell(HeatmapCell cell) {
  if (cell.i >= m_order || cell.j < 0 || cell.j >= cell.i || cell == m_current) return;
  m_current = cell;
  update();
  emit currentCellChanged(cellText(m_current));
}

void HeatmapWidget::paintCells(QPainter& painter, const Geometry& g) const {
  painter.drawImage(g.plot, m_cells);
  if (g.cell >= kCellForOutlines) {
    painter.setPen(QPen(QColor(192, 192, 192), 0));
    painter.setBrush(Qt::NoBrush);
    for (const auto [i, j] : qalt::PairsInSweepOrder(m_order)) painter.drawRect(g.cellRect({i, j}));
  }
  if (g.cell < kCellForValues) return;
  for (const auto [i, j] : qalt::PairsInSweepOrder(m_order)) {
    const std::optional<qalt::Extended> p = valueOf({i, j});
    if (!p) continue;
    painter.setPen(std::fabs(*p) >= 0.6L ? Qt::white : Qt::black);
    painter.drawText(g.cellRect({i, j}), Qt::AlignCenter, value3(*p));
  }
}

// Row labels 2 .. N to the left of their rows, column labels 1 .. N-1 below
// their columns, upright where they would not fit side by side.
void HeatmapWidget::paintLabels(QPainter& painter, const Geometry& g) const {
  painter.setPen(Qt::black);
  const double lineHeight = QFontMetrics(font()).height();
  for (int i = 1; i < m_order; ++i) {
    if (!g.labelled(i)) continue;
    const QRectF row = g.cellRect({i, 0});
    const QRectF box(0, row.center().y() - lineHeight / 2, g.plot.left() - kLabelGap, lineHeight);
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, m_labels[i]);
  }
  const double top = g.plot.bottom() + kLabelGap;
  const double room = g.size.height() - top;
  for (int j = 0; j + 1 < m_order; ++j) {
    if (!g.labelled(j)) continue;
    const double centre = g.cellRect({j + 1, j}).center().x();
    if (!g.uprightColumnLabels) {
      const double width = g.labelStep * g.cell;
      painter.drawText(QRectF(centre - width / 2, top, width, lineHeight), Qt::AlignHCenter | Qt::AlignTop,
                       m_labels[j]);
      continue;
    }
    painter.save();
    painter.translate(centre, top);
    painter.rotate(-90);
    painter.drawText(QRectF(-std::max(room, 0.0), -lineHeight / 2, std::max(room, 0.0), lineHeight),
                     Qt::AlignRight | Qt::AlignVCenter, m_labels[j]);
    painter.restore();
  }
}

// A bar from 1 (top) to -1 (bottom) in the cells' colours: linear from each
// end to white, as the cells are mixed.
void HeatmapWidget::paintLegend(QPainter& painter, const Geometry& g) const {
  if (g.legend.height() <= 0) return;
  QLinearGradient scale(g.legend.topLeft(), g.legend.bottomLeft());
  scale.setColorAt(0, colourOf(qalt::output::kPositiveEnd));
  scale.setColorAt(0.5, Qt::white);
  scale.setColorAt(1, colourOf(qalt::output::kNegativeEnd));
  painter.setPen(QColor(128, 128, 128));
  painter.setBrush(scale);
  painter.drawRect(g.legend);
  painter.setPen(Qt::black);
  const double lineHeight = QFontMetrics(font()).height();
  for (int k = 0; k < 5; ++k) {
    const double y = g.legend.top() + g.legend.height() * k / 4.0;
    painter.drawText(QRectF(g.legend.right() + kLabelGap, y - lineHeight / 2, 1000, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, legendTick(k));
  }
}

void HeatmapWidget::paintCaption(QPainter& painter, const Geometry& g) const {
  const QFontMetrics metrics(font());
  const int line = metrics.height();
  QFont bold = font();
  bold.setBold(true);
  painter.setPen(Qt::black);
  painter.setFont(bold);
  const QRect titleBox(g.caption.left(), g.caption.top(), g.caption.width(), line);
  painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignTop,
                   QFontMetrics(bold).elidedText(title(), Qt::ElideMiddle, g.caption.width()));
  painter.setFont(font());
  const QRect kmoBox(g.caption.left(), g.caption.top() + line, g.caption.width(), line);
  painter.drawText(kmoBox, Qt::AlignLeft | Qt::AlignTop,
                   metrics.elidedText(kmoLine(), Qt::ElideRight, g.caption.width()));
}

void HeatmapWidget::paint(QPainter& painter, QSize size, bool highlight) const {
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  const Geometry g = layoutFor(size);
  if (g.cell <= 0) return;
  painter.setFont(font());
  paintCaption(painter, g);
  painter.setFont(font());
  paintCells(painter, g);
  paintLabels(painter, g);
  paintLegend(painter, g);
  if (!highlight) return;
  painter.setPen(QPen(Qt::black, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(g.cellRect(m_current).adjusted(1, 1, -1, -1));
}

void HeatmapWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, size(), hasFocus());
}

QImage HeatmapWidget::renderImage(QSize size) const {
  QImage image(size, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  paint(painter, size, false);
  return image;
}

bool HeatmapWidget::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  if (const std::optional<HeatmapCell> cell = cellAt(help->pos())) {
    QToolTip::showText(help->globalPos(), cellText(*cell), this, cellRect(*cell));
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

void HeatmapWidget::showCurrentCellTip() {
  const QRect cell = cellRect(m_current);
  if (cell.isEmpty()) return;
  QToolTip::showText(mapToGlobal(cell.center()), cellText(m_current), this, cell);
}

void HeatmapWidget::keyPressEvent(QKeyEvent* event) {
  HeatmapCell next = m_current;
  switch (event->key()) {
    case Qt::Key_Left: next.j = std::max(next.j - 1, 0); break;
    case Qt::Key_Right: next.j = std::min(next.j + 1, next.i - 1); break;
    case Qt::Key_Up: next.i = std::max(next.i - 1, next.j + 1); break;
    case Qt::Key_Down: next.i = std::min(next.i + 1, m_order - 1); break;
    case Qt::Key_Home: next.j = 0; break;
    case Qt::Key_End: next.j = next.i - 1; break;
    default: QWidget::keyPressEvent(event); return;
  }
  if (m_order < 2) return;
  setCurrentCell(next);
  showCurrentCellTip();
}

void HeatmapWidget::mousePressEvent(QMouseEvent* event) {
  if (const std::optional<HeatmapCell> cell = cellAt(event->position().toPoint())) setCurrentCell(*cell);
  QWidget::mousePressEvent(event);
}

void HeatmapWidget::focusInEvent(QFocusEvent* event) {
  update();
  if (m_order >= 2) emit currentCellChanged(cellText(m_current));
  QWidget::focusInEvent(event);
}

void HeatmapWidget::focusOutEvent(QFocusEvent* event) {
  update();
  QWidget::focusOutEvent(event);
}

int HeatmapWidget::captionHeight(const QFontMetrics& metrics) { return 2 * metrics.height() + kLabelGap; }

int HeatmapWidget::legendRoomWide(const QFontMetrics& metrics) const {
  int tickWidth = 0;
  for (int k = 0; k < 5; ++k) tickWidth = std::max(tickWidth, metrics.horizontalAdvance(legendTick(k)));
  return kLegendGap + kLegendWidth + kLabelGap + tickWidth + kMargin;
}

QSize HeatmapWidget::pictureSize() const {
  if (m_order < 2) return {};
  std::vector<std::string> labels;
  for (const QString& label : m_labels) labels.push_back(label.toStdString());
  const qalt::output::HeatmapLayout svg = qalt::output::LayoutHeatmap(labels);
  const QFontMetrics metrics(font());
  // As wide as the caption needs.
  QFont bold = font();
  bold.setBold(true);
  const int caption =
      std::max(QFontMetrics(bold).horizontalAdvance(title()), metrics.horizontalAdvance(kmoLine()));
  const int captionWide = kMargin + caption + kMargin;
  if (std::max(svg.width, svg.height) <= kLargestPictureSide)
    return {std::max(svg.width, captionWide), svg.height};
  // Larger orders: the largest cells, a pixel at least, within the side.
  int widest = metrics.horizontalAdvance(QStringLiteral("0"));
  for (const QString& label : m_labels) widest = std::max(widest, metrics.horizontalAdvance(label));
  const int labelRoom = kLabelGap + widest + kLabelGap;
  const int cells = m_order - 1;
  const int besideWide = kMargin + labelRoom + legendRoomWide(metrics);
  const int besideHigh = kMargin + captionHeight(metrics) + kMargin + labelRoom;
  const int cell = std::max((kLargestPictureSide - std::max(besideWide, besideHigh)) / cells, 1);
  return {std::max(besideWide + cells * cell, captionWide), besideHigh + cells * cell};
}

QSize HeatmapWidget::sizeHint() const { return {480, 400}; }

QSize HeatmapWidget::minimumSizeHint() const { return {160, 140}; }
