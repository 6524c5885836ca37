#include "adequacy_summary.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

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

// A p-value below the smallest double is written from its logarithm, so
// that it reads as a number (3.43e-424) and not as a bound.
QString pValueText(const qalt::ChiSquaredTail& tail) {
  if (!tail.pValueIsUpperBound) return QString::fromStdString(qalt::output::SignificantText(tail.pValue, 3));
  double exponent = std::floor(tail.log10PValue);
  double mantissa = std::pow(10.0, tail.log10PValue - exponent);
  if (std::round(mantissa * 100) >= 1000) {  // 9.996 would print as 10
    mantissa /= 10;
    exponent += 1;
  }
  return QString::fromStdString(qalt::output::SignificantText(mantissa, 3)) + QStringLiteral("e") +
         QString::number(static_cast<long long>(exponent));
}

QStringList bartlettLines(const qalt::SweepRecord& record, std::int64_t cases) {
  const qalt::Outcome<qalt::SphericityTest> test =
      qalt::BartlettSphericity(CorrelationOfRecord(record), cases);
  QStringList lines{QStringLiteral("Bartlett's test of sphericity"),
                    QStringLiteral("  n       = %1").arg(cases)};
  if (!test.ok()) {
    return lines << QStringLiteral("  not computed: ") + QString::fromStdString(RefusalText(test.refusal()));
  }
  const qalt::SphericityTest& t = test.value();
  return lines << QStringLiteral("  chi2    = ") + fixed3(t.chi2)
               << QStringLiteral("  df      = ") + QString::number(static_cast<long long>(t.df))
               << QStringLiteral("  p-value = ") + pValueText(t.tail);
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
