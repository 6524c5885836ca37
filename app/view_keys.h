#pragma once
// Keys that must not edit a text view.

class QPlainTextEdit;

// Alt with a letter (or any key that makes text) that no command took
// reaches the view unused instead of typing the letter. Commands' access
// keys are shortcuts and are taken before the view sees the key.
void ignoreAltWithText(QPlainTextEdit& view);
