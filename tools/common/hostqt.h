// What this project's own host programs (the demo, the screenshot tool) spell differently under Qt 5 and Qt 6.
#ifndef HOSTQT_H
#define HOSTQT_H

#include <QtCore/QtGlobal>
#include <QtWidgets/QApplication>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QtGui/QAction>
#else
#include <QtWidgets/QAction>
#endif

/// Before the QApplication: scale for the screen's DPI, as Qt 6 always does.
inline void enableHighDpiScaling()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
#endif
}

/// Before the QApplication: draw the skin's @2x pictures on scaled screens, as Qt 6 always does.
inline void useHighDpiPixmaps()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
}

#endif
