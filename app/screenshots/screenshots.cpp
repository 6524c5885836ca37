// Renders the real windows into PNG files for the documentation: the main
// window with the report of a sample matrix in front, the About box and, for
// a second matrix with its number of cases, the Analysis view.
//
//   qalt-screenshots OUTPUT_FOLDER [MATRIX_FILE [ANALYSIS_MATRIX_FILE CASES]]
//
// Run it on the offscreen platform (QT_QPA_PLATFORM=offscreen) or under a
// virtual X server; the pictures are the widgets' own rendering, without the
// window manager's frame.

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include "analysis_view.h"
#include "app_icon.h"
#include "qalt_windows.h"
#include "translations.h"

namespace {

// Lets the windows handle what showing them queued: layout, polish, paint.
void settle() {
  QEventLoop loop;
  QTimer::singleShot(50, &loop, &QEventLoop::quit);
  loop.exec();
}

bool saveImage(QWidget& window, const QDir& folder, const QString& name) {
  const QString path = folder.filePath(name);
  if (window.grab().save(path)) return true;
  QTextStream(stderr) << "cannot write " << path << "\n";
  return false;
}

// Opens `matrixFile` the way a user would: OK in the About box, then Open
// with the file chosen in the dialog.
void openMatrix(QaltWindows& windows, const QString& matrixFile) {
  TForm1& form = windows.Form1;
  form.WMSysCommand(WindowCommand::About);
  windows.AboutBox.OKButton->click();
  form.runDialog = [matrixFile](QFileDialog& dialog) {
    dialog.selectFile(matrixFile);
    return true;
  };
  form.reportError = [](const QString& message, const QString& details) {
    QTextStream(stderr) << message << "\n" << details << (details.isEmpty() ? "" : "\n");
  };
  form.miOpen->trigger();
}

// Then Result brings the report forward.
void showReportOf(QaltWindows& windows, const QString& matrixFile) {
  openMatrix(windows, matrixFile);
  windows.Form1.miResult->trigger();
}

// Or Analysis brings its view forward, with the number of cases typed in.
void showAnalysisOf(QaltWindows& windows, const QString& matrixFile, const QString& cases) {
  openMatrix(windows, matrixFile);
  windows.Form1.miAnalysis->trigger();
  windows.Form1.analysisView->casesField->setText(cases);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  installTranslations();
  QApplication::setWindowIcon(applicationIcon());
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() < 2 || arguments.size() == 4 || arguments.size() > 5) {
    QTextStream(stderr)
        << "usage: qalt-screenshots OUTPUT_FOLDER [MATRIX_FILE [ANALYSIS_MATRIX_FILE CASES]]\n";
    return 2;
  }
  const QDir folder(arguments[1]);
  if (!folder.mkpath(".")) return 1;

  QaltWindows windows;
  windows.Form1.show();
  settle();
  if (arguments.size() >= 3) showReportOf(windows, QFileInfo(arguments[2]).absoluteFilePath());
  bool saved = saveImage(windows.Form1, folder, "main-window.png");

  windows.Form1.WMSysCommand(WindowCommand::About);
  settle();
  saved = saveImage(windows.AboutBox, folder, "about-box.png") && saved;
  if (arguments.size() < 5) return saved ? 0 : 1;

  windows.AboutBox.hide();
  QaltWindows analysed;
  // Wide enough for the summary's longest line beside the heatmap.
  analysed.Form1.resize(1320, 600);
  analysed.Form1.show();
  settle();
  showAnalysisOf(analysed, QFileInfo(arguments[3]).absoluteFilePath(), arguments[4]);
  settle();
  saved = saveImage(analysed.Form1, folder, "analysis-view.png") && saved;
  return saved ? 0 : 1;
}
