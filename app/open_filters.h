#pragma once
// The open dialog's file filters and how a file chosen under each is read.

#include <QString>
#include <QStringList>

#include "matrix/input_file.h"

// The filters in the order the dialog lists them; the first is the default.
QStringList openDialogFilters();

// The filter that reads raw data, as the dialog lists it.
QString dataTableFilter();

// How a file chosen under `filter` is read: a data table's correlations are
// computed (Pearson, complete cases), anything else is read as a matrix,
// the format guessed from the file.
qalt::InputFormat inputFormatForFilter(const QString& filter);
