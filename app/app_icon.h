#pragma once

#include <QIcon>

// The application icon IDR_MAINFRAME: a 32x32 and a 16x16 image in 16 colours.
QIcon AppIcon();
