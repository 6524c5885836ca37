#pragma once
// Settings that the Open and Save commands share for their file dialogs.

#include <QDir>
#include <QFileDialog>
#include <QString>

// A pattern such as "*.txt" lists "A.TXT" too: names of data files are
// matched regardless of case, as on the system the files come from.
inline void matchNamesIgnoringCase(QFileDialog& dialog) {
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
}

// What a file dialog's user does with the files of its folder.
enum class FolderUse { Reading, Writing };

// Whether `path` is a folder this user may enter and read files from
// (Reading) or create files in (Writing).
bool folderUsable(const QString& path, FolderUse use);

// The user's documents folder, or the home folder where there is none.
QString documentsFolder();

// The folder a file dialog starts in: `candidate` where it is usable for
// `use`, else the documents folder. An installed copy's own folders are
// missing or read-only, and a dialog that started there would leave the
// user to find a way out first.
QString initialFolder(const QString& candidate, FolderUse use);

// The dialog's file-name completion list closes with the dialog: a list
// still shown over the main window, or one that a folder listing finished
// later brings up, would take the user's next key.
void closeCompletionWithDialog(QFileDialog& dialog);
