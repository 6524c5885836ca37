// Compiled as part of the stats layer: the report layer sits above it.
#include "report/report_writer.h"
