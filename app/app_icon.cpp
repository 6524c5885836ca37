#include "app_icon.h"

#include <QString>

// The pictures are compiled into the static application library, whose
// resources the linker keeps only when something asks for them by name.
// (Outside any namespace: the macro declares a function of the global one.)
static void loadPictures() {
  static const bool loaded = [] {
    Q_INIT_RESOURCE(qalt);
    return true;
  }();
  (void)loaded;
}

QIcon applicationIcon() {
  loadPictures();
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/qalt-%1.png").arg(size));
  return icon;
}

QPixmap applicationPicture() {
  loadPictures();
  return QPixmap(QStringLiteral(":/icons/qalt-32.png"));
}
