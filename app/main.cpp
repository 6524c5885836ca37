// Start-up: the application, its main window and the hidden About box, then
// the event loop until the main window is closed.
#include <QApplication>
#include <QStringList>

#include "app_icon.h"
#include "output/temporary_files.h"
#include "qalt_windows.h"
#include "translations.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  installTranslations();
  // A Save interrupted by SIGINT, SIGTERM or SIGHUP leaves no temporary file.
  qalt::output::RemoveTemporaryFilesOnTermination();
  // The application title (applicationTitle) captions the error reports
  // only: as a display name Qt would append it to every window's caption.
  QApplication::setWindowIcon(applicationIcon());

  QaltWindows windows;
  windows.Form1.showMaximized();
  const QStringList files = QApplication::arguments().mid(1);
  if (!files.isEmpty()) windows.Form1.openFileFromCommandLineLater(files.first());
  return QApplication::exec();
}
