// The heatmap at every size: the exported picture keeps both axes' labels,
// the caption and the whole legend at any order up to 4096, and on screen
// the cells fill the pane however few they are.

#include <QPainter>
#include <cmath>

#include "gui_test_support.h"
#include "heatmap_widget.h"
#include "stats/sweep.h"

namespace {

// A sweep of `order` variables named "item k", every pair computed.
qalt::SweepRecord RecordOfOrder(int order, std::optional<qalt::Extended> kmo = 0.519L) {
  qalt::SweepRecord record;
  record.order = order;
  for (int k = 1; k <= order; ++k) record.names.push_back("item " + std::to_string(k));
  for (const auto [i, j] : qalt::PairsInSweepOrder(order))
    record.pairs.push_back({i, j, 0, std::sin(0.1L * (i + 3 * j)) * 0.9L});
  record.kmo = kmo;
  record.allPairsDone = true;
  return record;
}

bool Dark(QRgb pixel) { return qGray(pixel) < 96; }

// Whether any pixel of `area` is dark: text drawn there.
bool HasText(const QImage& image, const QRect& area) {
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (Dark(image.pixel(x, y))) return true;
  return false;
}

}  // namespace

class HeatmapPicturesTest : public QObject {
  Q_OBJECT

 private slots:
  void pictureKeepsLabelsCaptionAndLegend_data();
  void pictureKeepsLabelsCaptionAndLegend();
  void cellsFillThePaneAtSmallOrders();
  void numbersTakeTheReportsSeparator();
};

void HeatmapPicturesTest::pictureKeepsLabelsCaptionAndLegend_data() {
  QTest::addColumn<int>("order");
  QTest::newRow("3") << 3;
  QTest::newRow("64, upright column labels") << 64;
  QTest::newRow("300") << 300;
  QTest::newRow("4096") << 4096;
}

void HeatmapPicturesTest::pictureKeepsLabelsCaptionAndLegend() {
  QFETCH(int, order);
  HeatmapWidget heatmap;
  heatmap.setRecord(RecordOfOrder(order));
  heatmap.setSource(QStringLiteral("survey.csv"));
  const QSize size = heatmap.pictureSize();
  // A pixel a cell at least, and no more than the room of 4096 pixels
  // beside the labels at large orders.
  QVERIFY(size.width() <= 4096 + 512 && size.height() <= 4096 + 512);
  // The widget lays out what it draws: the picture's cells are where the
  // widget at that size puts them.
  heatmap.resize(size);
  const QImage image = heatmap.renderImage(size);
  if (qEnvironmentVariableIsSet("QALT_KEEP_PICTURES"))
    image.save(QStringLiteral("/tmp/heatmap-%1.png").arg(order));
  const QRect first = heatmap.cellRect({1, 0});
  const QRect last = heatmap.cellRect({order - 1, order - 2});
  QVERIFY(!first.isEmpty());
  QVERIFY(image.rect().contains(last));
  // The caption above the plot; row labels to its left; column labels below.
  QVERIFY(HasText(image, QRect(0, 0, size.width(), first.top())));
  QVERIFY(HasText(image, QRect(0, first.top(), first.left(), last.bottom() - first.top())));
  QVERIFY(HasText(image, QRect(first.left(), last.bottom() + 2, last.right() - first.left(),
                               size.height() - last.bottom() - 2)));
  // The legend's ticks right of the plot, none touching the picture's edge.
  QVERIFY(HasText(image, QRect(last.right() + 2, 0, size.width() - last.right() - 2, size.height())));
  for (int y = 0; y < size.height(); ++y) {
    QVERIFY(!Dark(image.pixel(size.width() - 1, y)));
    QVERIFY(!Dark(image.pixel(0, y)));
  }
  for (int x = 0; x < size.width(); ++x) {
    QVERIFY(!Dark(image.pixel(x, 0)));
    QVERIFY(!Dark(image.pixel(x, size.height() - 1)));
  }
}

void HeatmapPicturesTest::cellsFillThePaneAtSmallOrders() {
  HeatmapWidget heatmap;
  heatmap.setRecord(RecordOfOrder(3));
  heatmap.resize(900, 700);
  // Two cells a side take the room the labels and the legend leave.
  const QRect plot = heatmap.cellRect({1, 0}).united(heatmap.cellRect({2, 1}));
  QVERIFY2(plot.height() > 700 / 2, qPrintable(QString::number(plot.height())));
  // Centred across the room.
  const int leftRoom = plot.left();
  const int rightRoom = 900 - plot.right();
  QVERIFY(std::abs(leftRoom - rightRoom) < 900 / 4);
}

void HeatmapPicturesTest::numbersTakeTheReportsSeparator() {
  HeatmapWidget heatmap;
  heatmap.setRecord(RecordOfOrder(3));
  heatmap.setDecimalSeparator(",");
  QCOMPARE(heatmap.cellText({1, 0}), QStringLiteral("p(item 2, item 1) = 0,090"));
  QCOMPARE(heatmap.kmoLine(), QStringLiteral("KMO = 0,519"));
  heatmap.setDecimalSeparator(".");
  QCOMPARE(heatmap.kmoLine(), QStringLiteral("KMO = 0.519"));
  // A sweep that stopped says where.
  qalt::SweepRecord stopped = RecordOfOrder(3, std::nullopt);
  stopped.pairs.resize(1);
  stopped.failure = qalt::FloatInvalidError();
  stopped.failedPair = std::pair(2, 0);
  heatmap.setRecord(stopped);
  QCOMPARE(heatmap.kmoLine(),
           QStringLiteral("KMO not computed: Invalid floating point operation at pair (item "
                          "3, item 1); grey cells were not computed"));
}

QTEST_MAIN(HeatmapPicturesTest)
#include "heatmap_pictures_test.moc"
