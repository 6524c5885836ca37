#include "error_report.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <stdexcept>

namespace {

// What a failure that is no exception object at all is shown as.
const char* const unknownFailure = QT_TRANSLATE_NOOP("ErrorReport", "Unknown error");

}  // namespace

void showErrorReport(QWidget* parent, const QString& message, const QString& details) {
  const std::string shown = qalt::DisplayedMessage(message.toStdString());
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(applicationTitle), QString::fromStdString(shown),
                  QMessageBox::Ok, parent);
  // Messages name files, and a file name may look like markup.
  box.setTextFormat(Qt::PlainText);
  // The detailed text is always plain text.
  if (!details.isEmpty()) box.setDetailedText(details);
  box.exec();
}

void showWarningReport(QWidget* parent, const QStringList& warnings) {
  QMessageBox box(QMessageBox::Warning, QString::fromUtf8(applicationTitle), warnings.join(QLatin1Char('\n')),
                  QMessageBox::Ok, parent);
  // Warnings name variables, and a name may look like markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString messageOf(std::exception_ptr failure) {
  if (!failure) return QCoreApplication::translate("ErrorReport", unknownFailure);
  try {
    std::rethrow_exception(failure);
  } catch (const qalt::Error& error) {
    return QString::fromStdString(error.message());
  } catch (const std::bad_alloc&) {
    return QStringLiteral("Out of memory");
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  } catch (...) {
    return QCoreApplication::translate("ErrorReport", unknownFailure);
  }
}

QString detailsOf(std::exception_ptr failure) {
  if (!failure) return QString();
  try {
    std::rethrow_exception(failure);
  } catch (const qalt::Error& error) {
    if (!error.cause().empty() || error.systemError() == 0) return QString::fromStdString(error.cause());
    // Qt's text of the common numbers, in the user's language where Qt has it.
    return QCoreApplication::translate("ErrorReport", "The system's reason: %1.")
        .arg(qt_error_string(error.systemError()));
  } catch (...) {
    return QString();
  }
}
