// Qt 5 picks an icon's picture for the screen's pixel ratio only under Qt::AA_UseHighDpiPixmaps.
#include "lumlinkbutton.h"

#include <QtCore/QCoreApplication>

void LumLinkButton::paintEvent(QPaintEvent* event)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // The attribute is read by QIcon while the style draws this button, on this thread, and given back at once:
    // the host's own widgets never see it changed.
    const bool hostSetting = QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps);
    if (!hostSetting && devicePixelRatioF() > 1) {
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
        QPushButton::paintEvent(event);
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, false);
        return;
    }
#endif
    QPushButton::paintEvent(event);
}
