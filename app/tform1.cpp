#include "tform1.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "about.h"
#include "analysis_view.h"
#include "app_icon.h"
#include "background_task.h"
#include "error_report.h"
#include "file_dialogs.h"
#include "heatmap_widget.h"
#include "open_filters.h"
#include "output/session_outputs.h"
#include "output/svg_scree.h"
#include "report/decimal_separator.h"
#include "ui_fonts.h"
#include "view_keys.h"
#include "warning_bar.h"
#include "window_placement.h"

namespace {

constexpr QSize restoredSize(915, 549);

QPlainTextEdit* newTextView() {
  auto* view = new QPlainTextEdit;
  view->setFont(viewFont());
  // Report lines are long: reached by scrolling sideways, never wrapped.
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setWordWrapMode(QTextOption::NoWrap);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Tab moves on to the next control, as the tab order implies; the report
  // has no use for tab characters.
  view->setTabChangesFocus(true);
  ignoreAltWithText(*view);
  return view;
}

// Whether a window-menu command makes sense in the window's state.
bool windowCommandAvailable(WindowCommand command, Qt::WindowStates state) {
  const bool reduced = state & (Qt::WindowMinimized | Qt::WindowMaximized);
  switch (command) {
    case WindowCommand::Restore: return reduced;
    case WindowCommand::Minimize: return !(state & Qt::WindowMinimized);
    case WindowCommand::Maximize: return !(state & Qt::WindowMaximized);
    case WindowCommand::Close:
    case WindowCommand::About: return true;
  }
  return true;
}

WindowCommand commandOf(const QAction& entry) { return static_cast<WindowCommand>(entry.data().toInt()); }

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("QALT - Partial Correlations"));
  setWindowIcon(applicationIcon());
  setFont(formFont());

  runDialog = [](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  runDataOptions = [](DataOptionsDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
  reportError = [this](const QString& message, const QString& details) {
    showErrorReport(this, message, details);
  };
  decimalSeparator = qalt::ReadUserDecimalSeparator();

  createDialogs();
  createMenu();
  createViews();
  createWindowMenu();

  resize(restoredSize);
  centreOnScreen(*this);
  FormCreate();
  // As start-up leaves the state: every menu item disabled.
  updateActions();
}

TForm1::~TForm1() = default;

void TForm1::createDialogs() {
  // Qt's own dialogs: the commands set them up on the dialog object itself,
  // which a native dialog would not honour in full.
  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog1->setNameFilters(openDialogFilters());

  SaveDialog1 = new QFileDialog(this);
  SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  for (QFileDialog* dialog : {OpenDialog1, SaveDialog1}) closeCompletionWithDialog(*dialog);
}

void TForm1::createMenu() {
  MainMenu1 = menuBar();
  MainMenu1->setNativeMenuBar(false);
  miOpen = MainMenu1->addAction(QStringLiteral("&Open"));
  miSave = MainMenu1->addAction(QStringLiteral("&Save"));
  miData = MainMenu1->addAction(QStringLiteral("&Data"));
  miResult = MainMenu1->addAction(QStringLiteral("&Result"));
  miAnalysis = MainMenu1->addAction(tr("&Analysis"));
  connectCommand(miOpen, &TForm1::miOpenClick);
  connectCommand(miSave, &TForm1::miSaveClick);
  connectCommand(miData, &TForm1::miDataClick);
  connectCommand(miResult, &TForm1::miResultClick);
  connectCommand(miAnalysis, &TForm1::miAnalysisClick);
}

void TForm1::connectCommand(QAction* item, void (TForm1::*handler)()) {
  connect(item, &QAction::triggered, this,
          [this, handler] { runCommand([this, handler] { (this->*handler)(); }); });
}

void TForm1::createViews() {
  // The result view first, the data view after it: the data view lies in
  // front until a command brings the other one forward.
  meResult = newTextView();
  meData = newTextView();
  m_views = new QStackedWidget;
  m_views->addWidget(meResult);
  m_views->addWidget(meData);
  // The Analysis view lies behind both until Analysis brings it forward.
  analysisView = new AnalysisView;
  analysisView->runGuarded = [this](const std::function<void()>& step) { runCommand(step); };
  connect(analysisView, &AnalysisView::exportRequested, this,
          [this] { runCommand([this] { exportAnalysis(); }); });
  connect(analysisView, &AnalysisView::factorsToggled, this,
          [this](bool on) { runCommand([this, on] { chooseFactors(on); }); });
  analysisView->setSummaryProvider(
      [this](const qalt::SweepRecord&, std::optional<std::int64_t> cases) { return analysisSummary(cases); });
  m_views->insertWidget(0, analysisView);
  m_views->setCurrentWidget(meData);
  setCentralWidget(m_views);
  setTabOrder(meResult, meData);
  warningBar = new WarningBar(this);
  setStatusBar(warningBar);
  connect(warningBar, &WarningBar::detailsRequested, this,
          [this] { runCommand([this] { showWarningReport(this, warningBar->warnings()); }); });
  // Typing goes where the user can see it.
  meData->setFocus();
}

void TForm1::createWindowMenu() {
  m_windowMenu = new QMenu(this);
  addWindowCommand(tr("&Restore"), WindowCommand::Restore);
  addWindowCommand(tr("Mi&nimize"), WindowCommand::Minimize);
  addWindowCommand(tr("Ma&ximize"), WindowCommand::Maximize);
  addWindowCommand(tr("&Close") + QStringLiteral("\tAlt+F4"), WindowCommand::Close);
  connect(m_windowMenu, &QMenu::aboutToShow, this, &TForm1::updateActions);
  connect(m_windowMenu, &QMenu::triggered, this, [this](QAction* entry) {
    runCommand([this, command = commandOf(*entry)] { WMSysCommand(command); });
  });

  m_windowMenuButton = new QToolButton(MainMenu1);
  m_windowMenuButton->setIcon(windowIcon());
  m_windowMenuButton->setToolTip(tr("Window menu (Alt+Space)"));
  m_windowMenuButton->setAutoRaise(true);
  // Reached by Tab and by F10 like the menu's items, for users without a mouse.
  m_windowMenuButton->setFocusPolicy(Qt::TabFocus);
  m_windowMenuButton->setPopupMode(QToolButton::InstantPopup);
  m_windowMenuButton->setMenu(m_windowMenu);
  MainMenu1->setCornerWidget(m_windowMenuButton, Qt::TopLeftCorner);

  auto* opener = new QAction(this);
  opener->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Space));
  connect(opener, &QAction::triggered, this, [this] { runCommand([this] { popUpWindowMenu(); }); });
  addAction(opener);

  // Alt+Space is often the window manager's own: F10 is the key that stays.
  auto* menuKey = new QAction(this);
  menuKey->setShortcut(QKeySequence(Qt::Key_F10));
  connect(menuKey, &QAction::triggered, this, [this] { runCommand([this] { enterMenuByKeyboard(); }); });
  addAction(menuKey);
}

void TForm1::enterMenuByKeyboard() {
  const QList<QAction*> items{miOpen, miSave, miData, miResult};
  if (std::none_of(items.begin(), items.end(), [](QAction* item) { return item->isEnabled(); })) {
    // The menu bar has nothing to offer: the window menu, whose "О программе"
    // leads to Open, is the way on.
    m_windowMenuButton->setFocus(Qt::ShortcutFocusReason);
    popUpWindowMenu();
    return;
  }
  // As Alt alone does: the menu bar takes the keyboard.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QCoreApplication::sendEvent(this, &press);
  QCoreApplication::sendEvent(this, &release);
}

QAction* TForm1::addWindowCommand(const QString& caption, WindowCommand command) {
  QAction* entry = m_windowMenu->addAction(caption);
  entry->setData(static_cast<int>(command));
  return entry;
}

void TForm1::popUpWindowMenu() {
  m_windowMenu->popup(m_windowMenuButton->mapToGlobal(QPoint(0, m_windowMenuButton->height())));
}

void TForm1::setAboutBox(TAboutBox* box) {
  m_aboutBox = box;
  connect(box, &QDialog::accepted, this, &TForm1::confirmAbout);
}

void TForm1::confirmAbout() {
  m_aboutConfirmed = true;
  updateActions();
}

void TForm1::updateActions() {
  const bool resultInFront = frontPage() == meResult;
  const bool analysisInFront = frontPage() == analysisView;
  const bool idle = !m_reportRunning;
  miOpen->setEnabled(m_aboutConfirmed && idle);
  miSave->setEnabled(m_resultSavable && idle);
  miData->setEnabled((resultInFront || analysisInFront) && idle);
  miResult->setEnabled((m_resultOffered || analysisInFront) && !m_openRunning);
  miAnalysis->setEnabled(m_sweep && !analysisInFront && !m_openRunning);
  for (QAction* entry : m_windowMenu->actions())
    if (!entry->isSeparator()) entry->setEnabled(windowCommandAvailable(commandOf(*entry), windowState()));
}

void TForm1::FormCreate() {
  m_windowMenu->addSeparator();
  addWindowCommand(QStringLiteral("О программе"), WindowCommand::About);
}

void TForm1::WMSysCommand(WindowCommand command) {
  if (command == WindowCommand::About && m_aboutBox) m_aboutBox->show();
  defaultSysCommand(command);
}

void TForm1::defaultSysCommand(WindowCommand command) {
  switch (command) {
    case WindowCommand::Restore: showNormal(); break;
    case WindowCommand::Minimize: showMinimized(); break;
    case WindowCommand::Maximize: showMaximized(); break;
    case WindowCommand::Close: close(); break;
    case WindowCommand::About: break;
  }
}

void TForm1::runCommand(const std::function<void()>& command) {
  guardCommand(command,
               [this](const QString& message, const QString& details) { reportError(message, details); });
}

void TForm1::showWarnings(const QStringList& warnings) { warningBar->setWarnings(warnings); }

void TForm1::showNote(const QString& note) { warningBar->setNote(note); }

void TForm1::miDataClick() {
  bringToFront(meData);
  m_resultOffered = true;
  updateActions();
}

void TForm1::miResultClick() {
  bringToFront(meResult);
  m_resultOffered = false;
  updateActions();
}

void TForm1::miAnalysisClick() {
  if (!m_sweep) return;
  if (m_analysisStale) {
    // The factorisations behind the summary, once, off the window's thread:
    // a number of cases typed afterwards costs nothing more.
    const std::shared_ptr<qalt::analysis::Session> session = m_session;
    setReportRunning(true);
    try {
      RunInBackground(*this, [session] { session->PrepareChecks(); });
    } catch (...) {
      setReportRunning(false);
      throw;
    }
    setReportRunning(false);
    // Raw data bring their number of cases, which no other may contradict.
    analysisView->setCasesFromData(m_session->Store().CaseCount.has_value());
    // The heatmap's numbers as the summary's and the report's.
    analysisView->heatmap->setDecimalSeparator(decimalSeparator);
    analysisView->heatmap->setSource(QString::fromStdString(m_session->Store().InputFileName));
    analysisView->showRecord(*m_sweep);
  }
  m_analysisStale = false;
  bringToFront(analysisView);
  updateActions();
}

QPlainTextEdit* TForm1::frontView() const { return qobject_cast<QPlainTextEdit*>(m_views->currentWidget()); }

QWidget* TForm1::frontPage() const { return m_views->currentWidget(); }

void TForm1::bringToFront(QWidget* view) {
  // Keyboard focus follows only when it was in the view going behind, so
  // typing never lands in a view the user cannot see. The menu bar holds it
  // while the menu is worked by keyboard, and would hand it back to a view,
  // which may be the one going behind.
  QWidget* focus = focusWidget();
  const bool inOtherView =
      focus && m_views->isAncestorOf(focus) && focus != view && !view->isAncestorOf(focus);
  const bool focusFollows = inOtherView || focus == MainMenu1;
  m_views->setCurrentWidget(view);
  if (focusFollows) view->setFocus();
}

void TForm1::forgetSweep() {
  m_sweep.reset();
  m_session.reset();
  m_analysisStale = false;
  analysisView->clear();
}

void TForm1::keepSession(std::shared_ptr<qalt::analysis::Session> session) {
  m_sweep = session->Record();
  m_session = std::move(session);
  // The number of factors, once asked for, is asked of every file.
  if (analysisView->factorsBox->isChecked()) m_session->ChooseFactors(qalt::FactorCountRequest{});
  m_analysisStale = true;
}

QString TForm1::analysisSummary(std::optional<std::int64_t> cases) {
  if (!m_session) return {};
  // A number typed while the last one's factors are computed waits for them.
  if (m_factorsRunning) {
    m_summaryAgain = true;
    return analysisView->summaryText();
  }
  m_session->SetCases(cases);
  prepareFactors();
  return QString::fromStdString(qalt::output::SummaryOf(*m_session, decimalSeparator));
}

// The number of factors for the number of cases in the field, computed off
// the window's thread (the parallel analysis simulates data sets of that
// size), and its scree plot.
void TForm1::prepareFactors() {
  const std::shared_ptr<qalt::analysis::Session> session = m_session;
  if (!session->FactorsReady()) {
    m_factorsRunning = true;
    const bool wasRunning = m_reportRunning;
    setReportRunning(true);
    try {
      RunInBackground(*this, [session] { session->Factors(); });
    } catch (...) {
      m_factorsRunning = false;
      setReportRunning(wasRunning);
      throw;
    }
    m_factorsRunning = false;
    setReportRunning(wasRunning);
    if (m_summaryAgain) {
      m_summaryAgain = false;
      QTimer::singleShot(0, this, [this] { analysisView->runGuarded([this] { analysisView->refresh(); }); });
    }
  }
  const std::optional<qalt::Outcome<qalt::FactorCount>>& factors = session->Factors();
  analysisView->showFactors(factors && factors->ok() ? &factors->value() : nullptr,
                            QString::fromStdString(decimalSeparator));
  analysisView->showScree(factors && factors->ok() ? QByteArray::fromStdString(qalt::output::ScreeSvg(
                                                         factors->value(), session->Store().InputFileName))
                                                   : QByteArray());
}

void TForm1::chooseFactors(bool on) {
  if (!m_session) return;
  m_session->ChooseFactors(on ? std::optional<qalt::FactorCountRequest>(qalt::FactorCountRequest{})
                              : std::nullopt);
  analysisView->refresh();
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LocaleChange)
    runCommand([this] { decimalSeparator = qalt::ReadUserDecimalSeparator(); });
  if (event->type() == QEvent::WindowStateChange) updateActions();
  QMainWindow::changeEvent(event);
}

bool TForm1::mayLoseEdits(EditsAtRisk risk) {
  if (!meResult->document()->isModified()) return true;
  switch (askAboutUnsavedEdits(this, risk)) {
    case UnsavedEditsAnswer::Save:
      // A Save cancelled in its dialog keeps the edits, and the user here.
      miSaveClick();
      return !meResult->document()->isModified();
    case UnsavedEditsAnswer::Discard: return true;
    case UnsavedEditsAnswer::GoBack: return false;
  }
  return false;
}

void TForm1::closeEvent(QCloseEvent* event) {
  bool mayClose = m_reportRunning;
  if (!mayClose) runCommand([&] { mayClose = mayLoseEdits(EditsAtRisk::ByClosing); });
  if (!mayClose) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

QString TForm1::applicationFolder() { return QCoreApplication::applicationDirPath() + QLatin1Char('/'); }
