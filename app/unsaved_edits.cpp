#include "unsaved_edits.h"

#include <QMessageBox>
#include <QPushButton>

#include "error_report.h"

namespace {

// In the program's language, as its dialogs' titles are, whatever the locale.
const char* const byOpenQuestion =
    "Изменения в результатах не сохранены: открытие нового файла заменит их. Сохранить изменения?";
const char* const byClosingQuestion =
    "Изменения в результатах не сохранены: при закрытии программы они будут потеряны. Сохранить изменения?";
const char* const saveCaption = "&Сохранить";
const char* const discardCaption = "&Не сохранять";
const char* const goBackCaption = "Отмена";

}  // namespace

UnsavedEditsAnswer askAboutUnsavedEdits(QWidget* parent, EditsAtRisk risk) {
  const char* question = risk == EditsAtRisk::ByOpen ? byOpenQuestion : byClosingQuestion;
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(applicationTitle), QString::fromUtf8(question),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Save)->setText(QString::fromUtf8(saveCaption));
  box.button(QMessageBox::Discard)->setText(QString::fromUtf8(discardCaption));
  box.button(QMessageBox::Cancel)->setText(QString::fromUtf8(goBackCaption));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  if (box.clickedButton() == box.button(QMessageBox::Save)) return UnsavedEditsAnswer::Save;
  if (box.clickedButton() == box.button(QMessageBox::Discard)) return UnsavedEditsAnswer::Discard;
  return UnsavedEditsAnswer::GoBack;
}
