#pragma once
// The Analysis view: the summary of the last computed report, a field for
// the number of cases (Bartlett's test needs it), the heatmap of the partial
// correlations with the highlighted cell's value under it, and Export.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

#include "stats/factorability.h"
#include "stats/sweep.h"

class HeatmapWidget;
class QCheckBox;
class QSvgWidget;
class QTableWidget;
class QTabWidget;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

class AnalysisView : public QWidget {
  Q_OBJECT

 public:
  // The summary's text for a record and the number of cases, if known. The
  // window gives the view its provider; without one the summary is empty.
  using SummaryProvider = std::function<QString(const qalt::SweepRecord&, std::optional<std::int64_t> cases)>;

  explicit AnalysisView(QWidget* parent = nullptr);

  QLineEdit* casesField = nullptr;
  QPushButton* exportButton = nullptr;
  QPlainTextEdit* summaryView = nullptr;
  HeatmapWidget* heatmap = nullptr;
  QSplitter* splitter = nullptr;    // the summary beside the heatmap
  QLabel* cellStatus = nullptr;     // the highlighted cell's pair and value
  QCheckBox* factorsBox = nullptr;  // the number of factors in the summary, and the scree plot
  QTabWidget* pictures = nullptr;   // the heatmap, and the scree plot when there is one
  QSvgWidget* scree = nullptr;
  QTableWidget* factorsTable = nullptr;  // the eigenvalues, simulated and observed, and MAP

  void setSummaryProvider(SummaryProvider provider);
  // Runs the view's own reactions to input (a new number of cases), so that
  // a failure is reported instead of unwinding through Qt's event dispatch.
  std::function<void(const std::function<void()>&)> runGuarded;

  // Whether the number of cases comes with the data (raw data): the field
  // then shows it and takes no other.
  void setCasesFromData(bool fromData);
  // Shows `record`; the number of cases starts as the record knows it.
  void showRecord(qalt::SweepRecord record);
  void clear();
  const std::optional<qalt::SweepRecord>& record() const { return m_record; }

  // The number in the field; none while it is empty.
  std::optional<std::int64_t> cases() const;
  // The summary as the provider wrote it.
  QString summaryText() const;
  // Asks the provider again, for the number of cases in the field.
  void refresh() { refreshSummary(); }
  // The scree plot's SVG; empty bytes take the plot away.
  void showScree(const QByteArray& svg);
  // The number of factors' figures in the table, numbers with `separator`;
  // none takes the table away.
  void showFactors(const qalt::FactorCount* count, const QString& separator);
  // The scree plot's SVG as shown; empty without one.
  const QByteArray& screeSvg() const { return m_screeSvg; }

 signals:
  void exportRequested();
  void factorsToggled(bool on);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* createControls();
  QWidget* createHeatmapPane();
  void refreshSummary();
  // The width the summary's widest line needs, its frame and scroll bar included.
  int summaryWidth() const;
  // The summary grows to the room for its widest line, up to half the view,
  // until the user moves the divider; the heatmap keeps the rest. A new
  // record's summary sets the width afresh, narrower as well.
  void fitSummaryPane();

  SummaryProvider m_provider;
  std::optional<qalt::SweepRecord> m_record;
  QString m_summary;  // as the provider gave it, for Export
  QByteArray m_screeSvg;
  bool m_fitPending = false;    // a summary written while the view was hidden
  bool m_dividerMoved = false;  // the user has sized the panes
  bool m_refit = false;         // a new record: the summary pane may narrow
};
