// The Save command: write the result view's text, as the user may have
// edited it, to a file picked in the save dialog.

#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "file_dialogs.h"
#include "file_names.h"
#include "output/atomic_file.h"
#include "report/result_file.h"
#include "tform1.h"

namespace {

const char* const saveDialogTitle = "Запись результатов в Файл (*.txt)";
const char* const resultFilter = "Result files (*.txt)";
const char* const resultFolderName = "Result";

void prepareSaveDialog(QFileDialog& dialog, const QString& initialFolder, const std::string& inputFileName) {
  dialog.setNameFilter(QString::fromUtf8(resultFilter));
  matchNamesIgnoringCase(dialog);
  dialog.setDirectory(initialFolder);
  dialog.setWindowTitle(QString::fromUtf8(saveDialogTitle));
  dialog.selectFile(QString::fromStdString(qalt::ProposedResultName(inputFileName)));
}

// The view's lines as it holds them. Its raw text keeps every character
// (plain text would turn a no-break space into a space); paragraph and line
// separators are its line breaks. A break at the very end starts no line of
// its own, so an empty view has no lines at all.
std::vector<std::string> viewLines(const QPlainTextEdit& view) {
  QString text = view.document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.last().isEmpty()) lines.removeLast();
  std::vector<std::string> result;
  result.reserve(static_cast<std::size_t>(lines.size()));
  for (const QString& line : lines) result.push_back(line.toStdString());
  return result;
}

}  // namespace

void TForm1::miSaveClick() {
  const QString resultFolder = applicationFolder() + QString::fromUtf8(resultFolderName);
  prepareSaveDialog(*SaveDialog1, initialFolder(resultFolder, FolderUse::Writing), store.InputFileName);
  if (!runDialog(*SaveDialog1)) return;
  const QString path = SaveDialog1->selectedFiles().value(0);
  // Encoded first: text the file cannot hold refuses the Save before any
  // file is touched. The user has confirmed replacing the file, so a folder
  // that takes no new file has it overwritten in place.
  const std::string bytes = qalt::ResultFileBytes(viewLines(*meResult));
  qalt::output::WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes,
                                    qalt::output::UnwritableFolder::OverwriteInPlace);
  // What the file holds now is no longer at risk.
  meResult->document()->setModified(false);
}
