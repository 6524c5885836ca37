#pragma once
// The main window: a menu of four commands over two full-window text views,
// and a fifth, Analysis, over a third view of the last computed report.

#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analysis/session.h"
#include "data_options_dialog.h"
#include "data_view_file.h"
#include "matrix/input_file.h"
#include "matrix/matrix_store.h"
#include "stats/sweep.h"
#include "unsaved_edits.h"

class AnalysisView;
class DataOptionsDialog;
class QAction;
class QFileDialog;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QStackedWidget;
class QToolButton;
class TAboutBox;
class WarningBar;

// The window-menu commands by their identifiers: the standard window
// commands with their usual values, and About, the application's own entry.
enum class WindowCommand : int {
  Restore = 0xF120,
  Minimize = 0xF020,
  Maximize = 0xF030,
  Close = 0xF060,
  About = 1025,
};

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QFileDialog* OpenDialog1 = nullptr;
  QFileDialog* SaveDialog1 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QAction* miOpen = nullptr;
  QAction* miSave = nullptr;
  QPlainTextEdit* meResult = nullptr;
  QPlainTextEdit* meData = nullptr;
  QAction* miData = nullptr;
  QAction* miResult = nullptr;
  // Under the views: what the last Open warned of about its report.
  WarningBar* warningBar = nullptr;
  QAction* miAnalysis = nullptr;
  AnalysisView* analysisView = nullptr;

  // The state that outlives a command: what the last Open read.
  qalt::MatrixStore store;
  // The decimal separator of the report's numbers: read at start-up and
  // again when the application learns that the locale settings changed.
  std::string decimalSeparator = ".";
  // The engine that builds the report. Any engine gives the same report;
  // tests choose the reference engine for work that takes a while.
  qalt::Engine reportEngine = qalt::kDefaultEngine;

  // Runs a file dialog modally; true when the user confirmed a file. Tests
  // replace it to answer the dialog; the dialog's settings are still made on
  // the real dialog object.
  std::function<bool(QFileDialog&)> runDialog;
  // Runs the data options of raw data modally; true when the user chose.
  // Tests replace it as they do runDialog.
  std::function<bool(DataOptionsDialog&)> runDataOptions;
  // Shows a failure to the user (the application's error report), with why
  // it happened when that is known. Tests may replace it to record messages
  // instead of answering a message box.
  std::function<void(const QString& message, const QString& details)> reportError;

  void miOpenClick();
  void miSaveClick();
  void miDataClick();
  void miResultClick();
  void FormCreate();
  void miAnalysisClick();
  // Export in the Analysis view: the summary, the heatmap or the JSON, as the
  // chosen filter of its file dialog says.
  void exportAnalysis();

  // Opens a file named when the application was started (from a file
  // manager's "Open with", say) as if it had been chosen in the open dialog;
  // the dialog then proposes it. Enables no more than Open itself does.
  void openFileFromCommandLine(const QString& path);
  // The same, once the event loop runs, as a command of its own.
  void openFileFromCommandLineLater(const QString& path);

  // Why the report took long, in the status line after the warnings; an
  // empty note clears it.
  void showNote(const QString& note);
  // Puts the warnings about the report in the status line; none clears it.
  void showWarnings(const QStringList& warnings);

  // Every window-menu command arrives here.
  void WMSysCommand(WindowCommand command);

  TAboutBox* aboutBox() const { return m_aboutBox; }
  // The About box whose OK makes Open available.
  void setAboutBox(TAboutBox* box);
  QMenu* windowMenu() const { return m_windowMenu; }
  QToolButton* windowMenuButton() const { return m_windowMenuButton; }
  // The text view that lies in front; none while the Analysis view does.
  QPlainTextEdit* frontView() const;
  // The view that lies in front, the Analysis view included.
  QWidget* frontPage() const;
  // The sweep of the last Open that built its whole report; none before one,
  // and none once a later Open has read another file or failed.
  const std::optional<qalt::SweepRecord>& lastSweep() const { return m_sweep; }
  QFileDialog* exportDialog() const { return m_exportDialog; }

  // Runs a command so that whatever it throws reaches reportError instead of
  // Qt's event dispatch. Every menu and window-menu command runs through it.
  void runCommand(const std::function<void()>& command);

 protected:
  void changeEvent(QEvent* event) override;
  // Closing asks first while the result view holds edits not yet saved,
  // except while a report is computed: then it ends the application at once.
  void closeEvent(QCloseEvent* event) override;

 private:
  void createDialogs();
  void createMenu();
  void createViews();
  void createWindowMenu();
  QAction* addWindowCommand(const QString& caption, WindowCommand command);
  void popUpWindowMenu();
  // F10: the menu bar by keyboard, or the window menu while the bar has no
  // command to offer.
  void enterMenuByKeyboard();
  // What the platform does with a window-menu command; About is not its own.
  void defaultSysCommand(WindowCommand command);
  void connectCommand(QAction* item, void (TForm1::*handler)());

  // Every command's enabled state, from the window's state below. Called
  // after each change of that state and whenever the window menu opens.
  void updateActions();
  void confirmAbout();
  // Whether the result view's edits may go: there are none, the user saved
  // them, or lets them go.
  bool mayLoseEdits(EditsAtRisk risk);

  // The frame of one Open run: the busy cursor, the running state while
  // `steps` run, and what the run's end or failure offers afterwards.
  void runOpen(const std::function<void()>& steps);
  // What a failed or stopped run leaves: the views out of reach until a
  // later run ends, Save as it was.
  void endFailedOpen();
  // Steps 9 and 10: the file read by `read` and its report built off the
  // window's thread while the window waits for them, commands disabled and
  // the views taking no typing.
  void buildReport(const std::function<void(qalt::MatrixStore&)>& read);
  void setReportRunning(bool running);
  void bringToFront(QWidget* view);
  // The Open command's steps from showing the chosen file, read as `format`
  // says, to the report.
  void readChosenFile(const QString& chosen, qalt::InputFormat format);
  // The analysis of the file read, with the window's choices.
  qalt::analysis::Choices analysisChoices() const;
  void showFileInDataView(const std::string& path, qalt::InputFormat format);
  // Asks how raw data in `bytes` are to be read; false: cancelled.
  bool chooseDataOptions(const std::string& bytes);
  // The session and its sweep go with the file: dropped as soon as another
  // file is read and kept once the whole report has been built.
  void forgetSweep();
  void keepSession(std::shared_ptr<qalt::analysis::Session> session);
  // The summary of the kept session for the number of cases typed.
  QString analysisSummary(std::optional<std::int64_t> cases);
  void prepareFactors();
  // The number of factors asked for in the Analysis view, or no longer.
  void chooseFactors(bool on);
  // The folder that holds the running executable, ending in "/".
  static QString applicationFolder();

  QStackedWidget* m_views = nullptr;
  QMenu* m_windowMenu = nullptr;
  QToolButton* m_windowMenuButton = nullptr;
  TAboutBox* m_aboutBox = nullptr;
  QFileDialog* m_exportDialog = nullptr;

  // The state the commands' enabled states follow. Besides it, the view in
  // front: Data is available exactly while the result view is in front.
  bool m_aboutConfirmed = false;  // About's OK has been pressed: Open for good
  bool m_openRunning = false;     // an Open run is under way
  bool m_reportRunning = false;   // its report is being computed: no command at all
  bool m_resultSavable = false;   // an Open run has ended, normally or cancelled
  // Result is offered: the report went behind the data view, or an Open run
  // has ended since it was last brought forward. A failed run offers nothing.
  bool m_resultOffered = false;
  // Analysis is offered while a sweep is kept (and no Open runs) and its view
  // is behind; in front of it, Data and Result are both offered.
  std::optional<qalt::SweepRecord> m_sweep;
  std::shared_ptr<qalt::analysis::Session> m_session;  // m_sweep's
  // The data options last chosen, offered again; and those of the Open
  // under way (none for a matrix or a table).
  DataChoices m_dataChoices;
  struct OpenChoices {
    qalt::DataOptions data;
    std::optional<double> dropBelow;
    bool smooth = false;
  } m_openChoices;
  bool m_analysisStale = false;    // the Analysis view does not show m_sweep yet
  bool m_factorsRunning = false;   // the number of factors is being computed
  bool m_dataViewPartial = false;  // the data view shows a file's first part alone
  bool m_summaryAgain = false;     // a number of cases came meanwhile
};
