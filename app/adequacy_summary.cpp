#include "adequacy_summary.h"

#include <QStringList>
#include <algorithm>

#include "output/number_text.h"
#include "output/record_names.h"
#include "report/number_format.h"
#include "stats/adequacy.h"
#include "stats/bartlett_sphericity.h"

namespace {

QString fixed3(qalt::Extended value) { return QString::fromStdString(qalt::FormatFixed3(value, 0, ".")); }

QString nameOf(const qalt::SweepRecord& record, int k) {
  return QString::fromStdString(qalt::output::NameOf(record, k));
}

// Number, name and MSA, one variable a line, the names in one column.
QStringList adequacyTable(const qalt::SweepRecord& record) {
  qsizetype nameWidth = 4;
  for (int k = 0; k < record.order; ++k) nameWidth = std::max(nameWidth, nameOf(record, k).size());
  QStringList lines{QStringLiteral("Adequacy of each variable (MSA)"), QString()};
  lines << QStringLiteral("   No  ") + QStringLiteral("Name").leftJustified(nameWidth) +
               QStringLiteral("    MSA");
  const std::vector<qalt::ItemAdequacy> items = qalt::PerItemAdequacy(record);
  for (int k = 0; k < record.order; ++k) {
    const std::optional<qalt::Extended>& msa = items[static_cast<std::size_t>(k)].msa;
    const QString msaText = msa ? fixed3(*msa) : QStringLiteral("none");
    lines << QString::number(k + 1).rightJustified(5) + QStringLiteral("  ") +
                 nameOf(record, k).leftJustified(nameWidth) + QStringLiteral("  ") +
                 msaText.rightJustified(5);
  }
  return lines;
}

QString kmoLine(const qalt::SweepRecord& record) {
  if (record.kmo) return QStringLiteral("Overall KMO = ") + fixed3(*record.kmo);
  const QString why = record.failure ? QString::fromStdString(record.failure->message()) : QString();
  return QStringLiteral("Overall KMO not computed: ") + why;
}

QString pValueText(const qalt::ChiSquaredTail& tail) {
  if (!tail.pValueIsUpperBound) return QString::fromStdString(qalt::output::SignificantText(tail.pValue, 3));
  return QStringLiteral("< %1 (log10 p = %2)")
      .arg(QString::fromStdString(qalt::output::SignificantText(tail.pValue, 2)),
           QString::fromStdString(qalt::output::SignificantText(tail.log10PValue, 6)));
}

QStringList bartlettLines(const qalt::SweepRecord& record, std::int64_t cases) {
  const qalt::Outcome<qalt::SphericityTest> test =
      qalt::BartlettSphericity(CorrelationOfRecord(record), cases);
  const QString heading = QStringLiteral("Bartlett's test of sphericity, n = %1").arg(cases);
  if (!test.ok()) {
    return {heading,
            QStringLiteral("  not computed: ") + QString::fromStdString(RefusalText(test.refusal()))};
  }
  const qalt::SphericityTest& t = test.value();
  return {heading,
          QStringLiteral("  chi2 = %1, df = %2, p-value = %3")
              .arg(fixed3(t.chi2), QString::number(static_cast<long long>(t.df)), pValueText(t.tail))};
}

}  // namespace

qalt::TReal2DArray CorrelationOfRecord(const qalt::SweepRecord& record) {
  const auto order = static_cast<std::size_t>(std::max(record.order, 0));
  qalt::TReal2DArray r(order, std::vector<double>(order, 0.0));
  for (std::size_t k = 0; k < order; ++k) r[k][k] = 1;
  for (const qalt::PairValue& pair : record.pairs) {
    r[static_cast<std::size_t>(pair.i)][static_cast<std::size_t>(pair.j)] = pair.r;
    r[static_cast<std::size_t>(pair.j)][static_cast<std::size_t>(pair.i)] = pair.r;
  }
  return r;
}

QString AdequacySummary(const qalt::SweepRecord& record, std::optional<std::int64_t> cases) {
  QStringList lines;
  if (record.allPairsDone) lines << adequacyTable(record) << QString();
  else lines << QStringLiteral("The computation stopped before every pair was done.") << QString();
  lines << kmoLine(record);
  if (cases) lines << QString() << bartlettLines(record, *cases);
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
