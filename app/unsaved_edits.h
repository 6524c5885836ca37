#pragma once
// The question asked before the result view's edits would be lost: by the
// next Open, which replaces the report, or by closing the window.

class QWidget;

enum class UnsavedEditsAnswer { Save, Discard, GoBack };

enum class EditsAtRisk { ByOpen, ByClosing };

// Asks, in a message box captioned with the application title, whether the
// edits are to be saved first, dropped, or kept by going back. Escape and
// the box's close button go back.
UnsavedEditsAnswer askAboutUnsavedEdits(QWidget* parent, EditsAtRisk risk);
