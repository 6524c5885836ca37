#include "view_keys.h"

#include <QKeyEvent>
#include <QPlainTextEdit>

namespace {

class AltWithTextFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      // Ctrl+Alt is AltGr on some keyboards, which types the letters it is for.
      const Qt::KeyboardModifiers modifiers = key->modifiers();
      if ((modifiers & Qt::AltModifier) && !(modifiers & Qt::ControlModifier) && !key->text().isEmpty()) {
        event->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void ignoreAltWithText(QPlainTextEdit& view) { view.installEventFilter(new AltWithTextFilter(&view)); }
