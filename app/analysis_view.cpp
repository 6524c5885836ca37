#include "analysis_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSplitter>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "error_report.h"
#include "heatmap_widget.h"
#include "ui_fonts.h"

namespace {

// Whole positive numbers of cases, without group separators, so the field
// reads alike under every locale.
const char* const casesPattern = "[1-9][0-9]{0,14}";

QPlainTextEdit* newSummaryView() {
  auto* view = new QPlainTextEdit;
  view->setReadOnly(true);
  view->setFont(viewFont());
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Read-only text is still read by keyboard: the cursor moves and selects.
  view->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  view->setTabChangesFocus(true);
  // Room for the summary's lines beside the heatmap.
  view->setMinimumWidth(view->fontMetrics().horizontalAdvance(QString(36, QLatin1Char('0'))));
  return view;
}

}  // namespace

AnalysisView::AnalysisView(QWidget* parent) : QWidget(parent) {
  runGuarded = [this](const std::function<void()>& step) {
    guardCommand(step, [this](const QString& message, const QString& details) {
      showErrorReport(this, message, details);
    });
  };
  summaryView = newSummaryView();
  splitter = new QSplitter(Qt::Horizontal);
  splitter->addWidget(summaryView);
  pictures = new QTabWidget;
  pictures->addTab(createHeatmapPane(), tr("&Heatmap"));
  // Owned by the tabs whether or not it is one of them.
  scree = new QSvgWidget(pictures);
  scree->hide();
  factorsTable = new QTableWidget(pictures);
  factorsTable->hide();
  factorsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  factorsTable->verticalHeader()->setVisible(false);
  splitter->addWidget(pictures);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  splitter->setChildrenCollapsible(false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(createControls());
  layout->addWidget(splitter, 1);

  setTabOrder(casesField, exportButton);
  setTabOrder(exportButton, summaryView);
  setTabOrder(summaryView, heatmap);
  // Brought to the front with the focus, the view hands it to the field.
  setFocusProxy(casesField);
  connect(casesField, &QLineEdit::textChanged, this, [this] { runGuarded([this] { refreshSummary(); }); });
  connect(exportButton, &QPushButton::clicked, this, &AnalysisView::exportRequested);
  connect(factorsBox, &QCheckBox::toggled, this, &AnalysisView::factorsToggled);
  connect(heatmap, &HeatmapWidget::currentCellChanged, cellStatus, &QLabel::setText);
  connect(splitter, &QSplitter::splitterMoved, this, [this] { m_dividerMoved = true; });
}

QWidget* AnalysisView::createControls() {
  auto* controls = new QWidget;
  casesField = new QLineEdit;
  casesField->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(casesPattern)), casesField));
  casesField->setPlaceholderText(tr("unknown"));
  casesField->setMaximumWidth(casesField->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 18);
  auto* casesLabel = new QLabel(tr("Number of &cases:"));
  casesLabel->setBuddy(casesField);
  exportButton = new QPushButton(tr("&Export…"));
  exportButton->setAutoDefault(false);
  factorsBox = new QCheckBox(tr("Number of &factors"));

  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(casesLabel);
  row->addWidget(casesField);
  row->addWidget(factorsBox);
  row->addStretch(1);
  row->addWidget(exportButton);
  return controls;
}

QWidget* AnalysisView::createHeatmapPane() {
  auto* pane = new QWidget;
  heatmap = new HeatmapWidget;
  cellStatus = new QLabel;
  cellStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* column = new QVBoxLayout(pane);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(heatmap, 1);
  column->addWidget(cellStatus);
  return pane;
}

void AnalysisView::setSummaryProvider(SummaryProvider provider) {
  m_provider = std::move(provider);
  refreshSummary();
}

void AnalysisView::setCasesFromData(bool fromData) {
  casesField->setReadOnly(fromData);
  casesField->setToolTip(fromData ? tr("The number of cases the data give") : QString());
}

void AnalysisView::showRecord(qalt::SweepRecord record) {
  m_record = std::move(record);
  // Another file's summary: the pane follows its lines again, narrower too.
  m_dividerMoved = false;
  m_refit = true;
  heatmap->setRecord(*m_record);
  const QString cases = m_record->cases ? QString::number(*m_record->cases) : QString();
  // Setting the field refreshes the summary only when its text changes.
  if (casesField->text() == cases) refreshSummary();
  else casesField->setText(cases);
}

int AnalysisView::summaryWidth() const {
  const QFontMetrics metrics(summaryView->font());
  int widest = 0;
  for (const QString& line : m_summary.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  const int margins =
      2 * (summaryView->frameWidth() + static_cast<int>(summaryView->document()->documentMargin()));
  return widest + margins + summaryView->verticalScrollBar()->sizeHint().width();
}

void AnalysisView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (m_fitPending) fitSummaryPane();
}

void AnalysisView::fitSummaryPane() {
  m_fitPending = false;
  if (m_dividerMoved) return;
  const int room = splitter->width() - splitter->handleWidth();
  const int summary = std::clamp(summaryWidth(), summaryView->minimumWidth(),
                                 std::max(room / 2, summaryView->minimumWidth()));
  const int current = splitter->sizes().value(0);
  // Within one file the pane only grows, so that it does not jump while the
  // number of cases is typed; a new file's summary sets it afresh.
  const bool follow = summary > current || (m_refit && summary < current);
  if (follow && room > summary) splitter->setSizes({summary, room - summary});
  m_refit = false;
}

void AnalysisView::showScree(const QByteArray& svg) {
  m_screeSvg = svg;
  const int at = pictures->indexOf(scree);
  if (svg.isEmpty()) {
    if (at >= 0) pictures->removeTab(at);
    return;
  }
  scree->load(svg);
  // The plot keeps the picture's proportions as the pane changes.
  scree->renderer()->setAspectRatioMode(Qt::KeepAspectRatio);
  if (at < 0) pictures->addTab(scree, tr("&Scree"));
}

namespace {

QString tableNumber(double value, const QString& separator) {
  QString text = QString::number(value, 'f', 4);
  return text.replace(QLatin1Char('.'), separator);
}

}  // namespace

void AnalysisView::showFactors(const qalt::FactorCount* count, const QString& separator) {
  const int at = pictures->indexOf(factorsTable);
  if (!count) {
    if (at >= 0) pictures->removeTab(at);
    return;
  }
  const QStringList headers{tr("Rank k"),
                            tr("Eigenvalue"),
                            tr("Simulated mean"),
                            tr("Simulated 95%"),
                            tr("Eigenvalue, SMCs"),
                            tr("Simulated mean, SMCs"),
                            tr("Simulated 95%, SMCs"),
                            tr("MAP², k − 1 partialled"),
                            tr("MAP⁴, k − 1 partialled")};
  const int rows = static_cast<int>(count->eigenvalues.size());
  factorsTable->clear();
  factorsTable->setColumnCount(static_cast<int>(headers.size()));
  factorsTable->setRowCount(rows);
  factorsTable->setHorizontalHeaderLabels(headers);
  const auto put = [&](int row, int column, const std::vector<double>* values) {
    const auto k = static_cast<std::size_t>(row);
    const QString text = values && k < values->size() ? tableNumber((*values)[k], separator) : QString();
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    factorsTable->setItem(row, column, item);
  };
  const qalt::ParallelValues* parallel = count->parallel.ok() ? &*count->parallel.value : nullptr;
  const qalt::MapValues* map = count->map.ok() ? &*count->map.value : nullptr;
  for (int row = 0; row < rows; ++row) {
    auto* rank = new QTableWidgetItem(QString::number(row + 1));
    rank->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    factorsTable->setItem(row, 0, rank);
    put(row, 1, &count->eigenvalues);
    put(row, 2, parallel ? &parallel->simulatedComponents.mean : nullptr);
    put(row, 3, parallel ? &parallel->simulatedComponents.p95 : nullptr);
    put(row, 4, parallel && parallel->observedFactors.ok() ? &*parallel->observedFactors.value : nullptr);
    const qalt::SimulatedEigenvalues* factors =
        parallel && parallel->simulatedFactors.ok() ? &*parallel->simulatedFactors.value : nullptr;
    put(row, 5, factors ? &factors->mean : nullptr);
    put(row, 6, factors ? &factors->p95 : nullptr);
    put(row, 7, map ? &map->squared : nullptr);
    put(row, 8, map ? &map->fourth : nullptr);
  }
  factorsTable->resizeColumnsToContents();
  if (at < 0) pictures->addTab(factorsTable, tr("E&igenvalues"));
}

void AnalysisView::clear() {
  showFactors(nullptr, {});
  showScree({});
  m_record.reset();
  heatmap->clear();
  cellStatus->clear();
  summaryView->clear();
  m_summary.clear();
}

std::optional<std::int64_t> AnalysisView::cases() const {
  bool ok = false;
  const qlonglong n = casesField->text().toLongLong(&ok);
  return ok && n > 0 ? std::optional<std::int64_t>(n) : std::nullopt;
}

QString AnalysisView::summaryText() const { return m_summary; }

void AnalysisView::refreshSummary() {
  if (!m_record) return;
  m_summary = m_provider ? m_provider(*m_record, cases()) : QString();
  summaryView->setPlainText(m_summary);
  // A view behind the others has not been laid out at the window's size yet.
  m_fitPending = true;
  if (isVisible()) fitSummaryPane();
}
