#include "file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// Keeps a completion list hidden while its dialog is.
class CompletionGuard : public QObject {
 public:
  CompletionGuard(QFileDialog& dialog, QWidget& list) : QObject(&dialog), m_dialog(dialog), m_list(list) {
    list.installEventFilter(this);
    connect(&dialog, &QDialog::finished, this, [this] { m_list.hide(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &m_list && event->type() == QEvent::Show && !m_dialog.isVisible()) {
      // Hidden once showing has finished, so the popup's own bookkeeping
      // (its keyboard grab) is undone too.
      QMetaObject::invokeMethod(&m_list, &QWidget::hide, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QFileDialog& m_dialog;
  QWidget& m_list;
};

}  // namespace

void closeCompletionWithDialog(QFileDialog& dialog) {
  for (QCompleter* completer : dialog.findChildren<QCompleter*>())
    new CompletionGuard(dialog, *completer->popup());
}

bool folderUsable(const QString& path, FolderUse use) {
  const QFileInfo folder(path);
  // Without search permission none of its files can be opened or created.
  if (!folder.isDir() || !folder.isExecutable()) return false;
  return use == FolderUse::Reading ? folder.isReadable() : folder.isWritable();
}

QString documentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString initialFolder(const QString& candidate, FolderUse use) {
  return folderUsable(candidate, use) ? candidate : documentsFolder();
}
