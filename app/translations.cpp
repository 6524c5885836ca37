#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Loads `name`_<language> from `folder` for `locale` and installs it; a
// language without a file keeps the source texts.
void install(const QLocale& locale, const QString& name, const QString& folder) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(locale, name, QStringLiteral("_"), folder))
    QCoreApplication::installTranslator(translator);
  else delete translator;
}

}  // namespace

void installTranslations() {
  const QLocale locale = QLocale::system();
  install(locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // Compiled into the program: Russian only.
  install(locale, QStringLiteral("qalt"), QStringLiteral(":/i18n"));
}
