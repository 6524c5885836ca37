#pragma once
// The application's pictures, drawn for this project (see icons/).

#include <QIcon>
#include <QPixmap>

// The application icon in every size it comes in.
QIcon applicationIcon();
// The 32 x 32 picture of the About box and its window icon.
QPixmap applicationPicture();
