// Messages of Qt's own platform plug-ins that say nothing about the code under test.
#ifndef PLATFORMQUIRKS_H
#define PLATFORMQUIRKS_H

#include <QtCore/QString>
#include <QtCore/QtGlobal>
#include <QtGui/QGuiApplication>

/**
 * Qt 6's offscreen platform warns "This plugin does not support propagateSizeHints()" whenever a shown window's
 * size limits change, as the panel's do when a page of titles arrives; Qt 5's stays silent. Both warn "This
 * plugin does not support raise()" when a tool tip is shown. Drops exactly those lines on the offscreen platform and
 * hands every other message to the handler installed before (QtTest's), so any other warning still shows. Call it from
 * initTestCase(), after QtTest has installed its handler.
 */
inline void ignoreOffscreenSizeHintWarnings()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        return;
    }
    static QtMessageHandler previous = nullptr;
    if (previous) {
        return;
    }
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg
            && (text == QLatin1String("This plugin does not support propagateSizeHints()")
                || text == QLatin1String("This plugin does not support raise()"))) {
            return;
        }
        if (previous) {
            previous(type, context, text);
        }
    });
}

#endif
