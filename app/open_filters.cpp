#include "open_filters.h"

#include <iterator>

namespace {

struct OpenFilter {
  const char* text;
  qalt::InputFormat format;
};

constexpr OpenFilter openFilters[] = {
    {"Correlation matrix (*.txt *.csv *.tsv)", qalt::InputFormat::Guess},
    {"Data table (*.csv *.tsv *.txt)", qalt::InputFormat::Data},
    {"All files (*)", qalt::InputFormat::Guess},
};

}  // namespace

QStringList openDialogFilters() {
  QStringList filters;
  for (const OpenFilter& filter : openFilters) filters << QString::fromUtf8(filter.text);
  return filters;
}

qalt::InputFormat inputFormatForFilter(const QString& filter) {
  for (const OpenFilter& known : openFilters) {
    if (filter == QString::fromUtf8(known.text)) return known.format;
  }
  return qalt::InputFormat::Guess;
}
