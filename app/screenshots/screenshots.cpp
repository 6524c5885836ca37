// Renders the real windows into PNG files for the documentation: the main
// window with the report of a sample matrix in front, and the About box.
//
//   qalt-screenshots OUTPUT_FOLDER [MATRIX_FILE]
//
// Run it on the offscreen platform (QT_QPA_PLATFORM=offscreen) or under a
// virtual X server; the pictures are the widgets' own rendering, without the
// window manager's frame.

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include "app_icon.h"
#include "qalt_windows.h"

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
// with the file chosen in the dialog, then Result.
void showReportOf(QaltWindows& windows, const QString& matrixFile) {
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
  form.miResult->trigger();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setWindowIcon(applicationIcon());
  const QStringList arguments = QApplication::arguments();
  if (arguments.size() < 2 || arguments.size() > 3) {
    QTextStream(stderr) << "usage: qalt-screenshots OUTPUT_FOLDER [MATRIX_FILE]\n";
    return 2;
  }
  const QDir folder(arguments[1]);
  if (!folder.mkpath(".")) return 1;

  QaltWindows windows;
  windows.Form1.show();
  settle();
  if (arguments.size() == 3) showReportOf(windows, QFileInfo(arguments[2]).absoluteFilePath());
  bool saved = saveImage(windows.Form1, folder, "main-window.png");

  windows.Form1.WMSysCommand(WindowCommand::About);
  settle();
  saved = saveImage(windows.AboutBox, folder, "about-box.png") && saved;
  return saved ? 0 : 1;
}
