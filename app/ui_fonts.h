#pragma once
// The fonts of the windows: a requested family when it is installed, else a
// sensible substitute of the same kind, always at the requested pixel height.

#include <QFont>
#include <QString>

// `family` at `pixelSize` when installed, otherwise `fallback` at `pixelSize`.
QFont preferredFont(const QString& family, const QFont& fallback, int pixelSize);

// The windows' own font: "MS Sans Serif", 11 px, or the default UI font.
QFont formFont();

// The fixed-pitch font of the text views, on which the report's columns
// rely: "Courier New", 13 px, or the system's fixed font.
QFont viewFont();
