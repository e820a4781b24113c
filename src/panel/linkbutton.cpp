// Qt 5 picks an icon's picture for the screen's pixel ratio only under Qt::AA_UseHighDpiPixmaps.
#include "linkbutton.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPixmap>

QIcon LinkButton::icon(const QString& oneX, const QString& twoX)
{
    QIcon icon(oneX);
    if (twoX.isEmpty()) {
        return icon;
    }
    icon.addFile(twoX);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 takes the picture of the nearest scale, the 1x one at 125 % and 150 %, and enlarges it. Entered once
    // more as for a scale just above 1, the 2x picture is the one those scales get, made smaller; at 100 % the 1x
    // picture stays the nearest.
    constexpr qreal kJustAboveOne = 1.01;
    QPixmap twoXPicture(twoX);
    if (!twoXPicture.isNull()) {
        twoXPicture.setDevicePixelRatio(kJustAboveOne);
        icon.addPixmap(twoXPicture);
    }
#endif
    return icon;
}

void LinkButton::paintEvent(QPaintEvent* event)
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
