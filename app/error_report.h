#pragma once
// The application's error report and the boundary at which every command's
// failures are caught, so no exception unwinds through Qt's event dispatch.

#include <QString>
#include <QStringList>
#include <exception>
#include <new>

#include "core/error.h"

class QWidget;

// The application title: the caption of the error report's message box.
inline constexpr const char* applicationTitle = "QALT.FA-Test";

// A message box with the stop icon and an OK button, captioned with the
// application title, showing `message` with the full-stop rule applied.
// `details`, when there are any, lie behind the box's "Show Details..."
// button; the message and caption stay as they are.
void showErrorReport(QWidget* parent, const QString& message, const QString& details = QString());

// The warnings about a result, one sentence a line, in a box like the error
// report's with the warning icon.
void showWarningReport(QWidget* parent, const QStringList& warnings);

// The message of any exception a command may let out.
QString messageOf(std::exception_ptr failure);
// Why it happened, when the failure says (an error's cause); else empty.
QString detailsOf(std::exception_ptr failure);

// Runs a command; a failure it lets out goes to `report` with its message
// and details.
template <class Command, class Report>
void guardCommand(Command&& command, Report&& report) {
  try {
    command();
  } catch (...) {
    report(messageOf(std::current_exception()), detailsOf(std::current_exception()));
  }
}
