#include "data_options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString columnName(const qalt::DataColumn& column, int k) {
  return column.name.empty() ? QCoreApplication::translate("DataOptionsDialog", "column %1").arg(k + 1)
                             : QString::fromStdString(column.name);
}

// "height: 296 values, 5 categories"; a column of text says why it is no variable.
QString columnText(const qalt::DataColumn& column, int k) {
  const QString name = columnName(column, k);
  if (!column.numeric) {
    return QCoreApplication::translate("DataOptionsDialog", "%1: text (\"%2\" on line %3), not a variable")
        .arg(name, QString::fromStdString(column.firstText).left(24))
        .arg(column.firstTextLine);
  }
  const QString categories =
      column.categories > qalt::kCountedCategories
          ? QCoreApplication::translate("DataOptionsDialog", "more than %1 distinct values")
                .arg(qalt::kCountedCategories)
          : QCoreApplication::translate("DataOptionsDialog", "%1 distinct values").arg(column.categories);
  QString text = QCoreApplication::translate("DataOptionsDialog", "%1: %2 values, %3")
                     .arg(name)
                     .arg(column.present)
                     .arg(categories);
  if (!column.firstText.empty()) {
    text += QCoreApplication::translate("DataOptionsDialog", "; \"%1\" on line %2 is no number")
                .arg(QString::fromStdString(column.firstText).left(24))
                .arg(column.firstTextLine);
  }
  return text;
}

}  // namespace

DataOptionsDialog::DataOptionsDialog(const std::vector<qalt::DataColumn>& columns,
                                     const DataChoices& previous, QWidget* parent)
    : QDialog(parent), m_columns(columns) {
  setWindowTitle(tr("Data options"));
  columnList = new QListWidget;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const qalt::DataColumn& column = columns[k];
    auto* item = new QListWidgetItem(columnText(column, static_cast<int>(k)), columnList);
    if (column.numeric) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(previous.leftOut.count(column.name) && !column.name.empty() ? Qt::Unchecked
                                                                                      : Qt::Checked);
    } else {
      // A column of text cannot be a variable: shown, but not to be ticked.
      item->setFlags(item->flags() & ~(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled));
      item->setCheckState(Qt::Unchecked);
    }
  }
  methodBox = new QComboBox;
  methodBox->addItem(tr("Pearson"), static_cast<int>(qalt::CorrelationMethod::Pearson));
  methodBox->addItem(tr("Spearman (ranks)"), static_cast<int>(qalt::CorrelationMethod::Spearman));
  methodBox->addItem(tr("Polychoric (ordinal items)"), static_cast<int>(qalt::CorrelationMethod::Polychoric));
  methodBox->setCurrentIndex(methodBox->findData(static_cast<int>(previous.method)));
  missingBox = new QComboBox;
  missingBox->addItem(tr("Listwise: only the complete cases"));
  missingBox->addItem(tr("Pairwise: each pair from the cases that have both"));
  missingBox->setCurrentIndex(previous.pairwise ? 1 : 0);
  dropBox = new QCheckBox(tr("&Drop variables while the lowest MSA is below"));
  dropBox->setChecked(previous.dropBelow.has_value());
  dropValue = new QDoubleSpinBox;
  dropValue->setRange(0.0, 1.0);
  dropValue->setDecimals(2);
  dropValue->setSingleStep(0.05);
  dropValue->setValue(previous.dropBelow.value_or(0.5));
  dropValue->setEnabled(dropBox->isChecked());
  connect(dropBox, &QCheckBox::toggled, dropValue, &QWidget::setEnabled);
  smoothBox = new QCheckBox(tr("&Smooth a matrix that is not positive definite"));
  smoothBox->setChecked(previous.smooth);
  countLabel = new QLabel;
  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(columnList, &QListWidget::itemChanged, this, [this] { updateCount(); });

  auto* form = new QFormLayout;
  form->addRow(tr("&Method:"), methodBox);
  form->addRow(tr("Missing &values:"), missingBox);
  auto* drop = new QHBoxLayout;
  drop->addWidget(dropBox);
  drop->addWidget(dropValue);
  auto* layout = new QVBoxLayout(this);
  auto* variables = new QLabel(tr("&Variables:"));
  variables->setBuddy(columnList);
  layout->addWidget(variables);
  layout->addWidget(columnList);
  layout->addWidget(countLabel);
  layout->addLayout(form);
  layout->addLayout(drop);
  layout->addWidget(smoothBox);
  layout->addWidget(buttons);
  updateCount();
}

void DataOptionsDialog::updateCount() {
  int ticked = 0;
  for (int k = 0; k < columnList->count(); ++k) ticked += columnList->item(k)->checkState() == Qt::Checked;
  countLabel->setText(tr("%1 of %2 columns are variables").arg(ticked).arg(columnList->count()));
  // A correlation matrix needs two variables.
  buttons->button(QDialogButtonBox::Ok)->setEnabled(ticked >= 2);
}

DataChoices DataOptionsDialog::choices() const {
  DataChoices c;
  c.method = static_cast<qalt::CorrelationMethod>(methodBox->currentData().toInt());
  c.pairwise = missingBox->currentIndex() == 1;
  if (dropBox->isChecked()) c.dropBelow = dropValue->value();
  c.smooth = smoothBox->isChecked();
  for (int k = 0; k < columnList->count(); ++k) {
    const qalt::DataColumn& column = m_columns[static_cast<std::size_t>(k)];
    if (column.numeric && columnList->item(k)->checkState() != Qt::Checked) c.leftOut.insert(column.name);
  }
  return c;
}

qalt::DataOptions DataOptionsDialog::dataOptions() const {
  const DataChoices c = choices();
  qalt::DataOptions options;
  options.method = c.method;
  options.pairwise = c.pairwise;
  bool all = true;
  std::vector<std::size_t> ticked;
  for (int k = 0; k < columnList->count(); ++k) {
    if (columnList->item(k)->checkState() == Qt::Checked) {
      ticked.push_back(static_cast<std::size_t>(k));
    } else {
      all = false;
    }
  }
  if (!all) options.columnIndices = ticked;
  return options;
}
