#include "ui_fonts.h"

#include <QApplication>
#include <QFontDatabase>

QFont preferredFont(const QString& family, const QFont& fallback, int pixelSize) {
  // Checked against the installed families: font matching would otherwise
  // quietly substitute something arbitrary for a missing family.
  QFont font = QFontDatabase::hasFamily(family) ? QFont(family) : fallback;
  font.setPixelSize(pixelSize);
  return font;
}

namespace {

constexpr int formPixelSize = 11;
constexpr int viewPixelSize = 13;

}  // namespace

QFont formFont() {
  return preferredFont(QStringLiteral("MS Sans Serif"), QApplication::font(), formPixelSize);
}

QFont viewFont() {
  return preferredFont(QStringLiteral("Courier New"), QFontDatabase::systemFont(QFontDatabase::FixedFont),
                       viewPixelSize);
}
