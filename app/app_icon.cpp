/*
 * Builds the application icon from two compiled-in XPM images of different sizes.
 */
#include "app/app_icon.h"

#include <QPixmap>

#include "app/icons/quorrel_16.xpm"
#include "app/icons/quorrel_32.xpm"

QIcon AppIcon() {
  QIcon icon;
  icon.addPixmap(QPixmap(quorrel_32_xpm));
  icon.addPixmap(QPixmap(quorrel_16_xpm));
  return icon;
}
