#include "open_filters.h"

#include <QCoreApplication>
#include <iterator>

namespace {

struct OpenFilter {
  const char* text;  // as the dialog lists it, before translation
  qalt::InputFormat format;
};

constexpr OpenFilter openFilters[] = {
    {QT_TRANSLATE_NOOP("OpenFilters", "Correlation matrix (*.txt *.csv *.tsv)"), qalt::InputFormat::Guess},
    {QT_TRANSLATE_NOOP("OpenFilters", "Data table (*.csv *.tsv *.txt)"), qalt::InputFormat::Data},
    {QT_TRANSLATE_NOOP("OpenFilters", "All files (*)"), qalt::InputFormat::Guess},
};

QString shown(const OpenFilter& filter) { return QCoreApplication::translate("OpenFilters", filter.text); }

}  // namespace

QStringList openDialogFilters() {
  QStringList filters;
  for (const OpenFilter& filter : openFilters) filters << shown(filter);
  return filters;
}

QString dataTableFilter() { return shown(openFilters[1]); }

qalt::InputFormat inputFormatForFilter(const QString& filter) {
  for (const OpenFilter& known : openFilters) {
    if (filter == shown(known)) return known.format;
  }
  return qalt::InputFormat::Guess;
}
