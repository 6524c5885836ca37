#include "analysis_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QVBoxLayout>

#include "adequacy_summary.h"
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

AnalysisView::AnalysisView(QWidget* parent) : QWidget(parent), m_provider(AdequacySummary) {
  runGuarded = [this](const std::function<void()>& step) {
    guardCommand(step, [this](const QString& message, const QString& details) {
      showErrorReport(this, message, details);
    });
  };
  summaryView = newSummaryView();
  auto* splitter = new QSplitter(Qt::Horizontal);
  splitter->addWidget(summaryView);
  splitter->addWidget(createHeatmapPane());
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
  connect(heatmap, &HeatmapWidget::currentCellChanged, cellStatus, &QLabel::setText);
}

QWidget* AnalysisView::createControls() {
  auto* controls = new QWidget;
  casesField = new QLineEdit;
  casesField->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(casesPattern)), casesField));
  casesField->setPlaceholderText(QStringLiteral("unknown"));
  casesField->setMaximumWidth(casesField->fontMetrics().horizontalAdvance(QStringLiteral("0")) * 18);
  auto* casesLabel = new QLabel(QStringLiteral("Number of &cases:"));
  casesLabel->setBuddy(casesField);
  exportButton = new QPushButton(QStringLiteral("&Export…"));
  exportButton->setAutoDefault(false);

  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(casesLabel);
  row->addWidget(casesField);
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

void AnalysisView::showRecord(qalt::SweepRecord record) {
  m_record = std::move(record);
  heatmap->setRecord(*m_record);
  const QString cases = m_record->cases ? QString::number(*m_record->cases) : QString();
  // Setting the field refreshes the summary only when its text changes.
  if (casesField->text() == cases) refreshSummary();
  else casesField->setText(cases);
}

void AnalysisView::clear() {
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
  m_summary = m_provider(*m_record, cases());
  summaryView->setPlainText(m_summary);
}
