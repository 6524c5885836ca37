#pragma once
// The application's two windows, created in start-up order: the main window
// (whose construction ends in FormCreate), then the About box, hidden.

#include "about.h"
#include "tform1.h"

struct QaltWindows {
  QaltWindows() { Form1.setAboutBox(&AboutBox); }

  TForm1 Form1;
  TAboutBox AboutBox{&Form1};
};
