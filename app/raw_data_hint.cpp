#include "raw_data_hint.h"

#include <QCoreApplication>
#include <sys/stat.h>

#include "core/error.h"
#include "open_filters.h"

namespace {

// Whether the file gives a correlation matrix when read as raw data. Only a
// regular file is read again: a pipe has given its bytes to the first read.
bool readsAsRawData(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  qalt::MatrixStore scratch;
  try {
    qalt::LoadInput(path, qalt::InputFormat::Data, qalt::DataOptions{}, scratch);
  } catch (...) {
    return false;
  }
  return scratch.MatrixOrder >= 2;
}

std::string hint() {
  return QCoreApplication::translate("RawDataHint",
                                     "The file reads as raw data (cases by variables). To compute their "
                                     "correlations first, choose \"%1\" as the file "
                                     "type in the open dialog.")
      .arg(dataTableFilter())
      .toStdString();
}

}  // namespace

void loadInputWithHint(const std::string& path, qalt::InputFormat format, const qalt::DataOptions& options,
                       qalt::MatrixStore& store) {
  try {
    qalt::LoadInput(path, format, options, store);
  } catch (const qalt::Error& error) {
    if (format == qalt::InputFormat::Data || !readsAsRawData(path)) throw;
    const std::string cause = error.cause().empty() ? hint() : error.cause() + '\n' + hint();
    throw error.WithCause(cause);
  }
}
