#include "file_dialogs.h"

#include <QFileInfo>
#include <QStandardPaths>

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
