#pragma once
// The languages of the window. The texts the program has always shown (the
// menu's four commands, the dialogs' titles, the About box, the messages of
// its failures) are never translated; what QALT adds beside them speaks
// Russian under a Russian locale and English under any other, and Qt's own
// dialogs and buttons speak the locale's language where Qt has it.

// Installs the translators for the system's locale into the running
// application; called once, after the application object is made and
// before any window is.
void installTranslations();
