#pragma once
// The choices of a data table opened as raw data: which columns are the
// variables, the correlation method, the rule for missing values, and the
// drop procedure and smoothing of the matrix computed.

#include <QDialog>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "matrix/data_columns.h"
#include "matrix/input_file.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;

// What the user chose, kept for the next Open.
struct DataChoices {
  qalt::CorrelationMethod method = qalt::CorrelationMethod::Pearson;
  bool pairwise = false;
  std::optional<double> dropBelow;
  bool smooth = false;
  std::set<std::string> leftOut;  // the names of the columns unticked
};

class DataOptionsDialog : public QDialog {
  Q_OBJECT

 public:
  // The columns as ScanDataColumns found them; `previous` starts the choices.
  DataOptionsDialog(const std::vector<qalt::DataColumn>& columns, const DataChoices& previous,
                    QWidget* parent = nullptr);

  QListWidget* columnList = nullptr;
  QComboBox* methodBox = nullptr;
  QComboBox* missingBox = nullptr;
  QCheckBox* dropBox = nullptr;
  QDoubleSpinBox* dropValue = nullptr;
  QCheckBox* smoothBox = nullptr;
  QLabel* countLabel = nullptr;
  QDialogButtonBox* buttons = nullptr;

  DataChoices choices() const;
  // The reading options of the choices: the columns ticked, by number.
  qalt::DataOptions dataOptions() const;

 private:
  void updateCount();

  std::vector<qalt::DataColumn> m_columns;
};
