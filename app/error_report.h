#pragma once
// The application's error report and the boundary at which every command's
// failures are caught, so no exception unwinds through Qt's event dispatch.

#include <QString>
#include <exception>
#include <new>

#include "core/error.h"

class QWidget;

// The application title: the caption of the error report's message box.
inline constexpr const char* applicationTitle = "QALT.FA-Test";

// A message box with the stop icon and an OK button, captioned with the
// application title, showing `message` with the full-stop rule applied.
void showErrorReport(QWidget* parent, const QString& message);

// The message of any exception a command may let out.
QString messageOf(std::exception_ptr failure);

// Runs a command; a failure it lets out goes to `report` with its message.
template <class Command, class Report>
void guardCommand(Command&& command, Report&& report) {
  try {
    command();
  } catch (...) {
    report(messageOf(std::current_exception()));
  }
}
