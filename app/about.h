#pragma once
// The About box: a small modeless dialog. Its OK button accepts it, which
// makes the main window's "Open" command available for the rest of the run.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class ShadowLabel;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  QPushButton* OKButton = nullptr;
  QFrame* Panel2 = nullptr;
  ShadowLabel* WebLabel = nullptr;
  QLabel* AppIcon = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QFrame* Bevel1 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label6 = nullptr;
  QLabel* Label3 = nullptr;

  // Hides the box and emits accepted(); closing it any other way rejects it.
  void OKButtonClick();

 protected:
  // Escape must not close the box; everything else as any dialog.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void createControls();
  // Object names as the members', so style sheets and tools can find them.
  void nameControls();
  QLabel* addLabel(const QString& text, const QRect& geometry, Qt::Alignment alignment);
};
