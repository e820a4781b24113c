// The focus a panel holds in Change's place while Change waits for its answer: its mark, and the keys it keeps.
#include "lumheldfocus.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

void drawHeldFocus(QPainter& painter, const QRect& changeRect, const QPalette& palette)
{
    constexpr qreal kTintAlpha = 0.09; // #EAF2FE on white for the skin's accent, as Change's own focus tint
    QColor tint = palette.color(QPalette::Highlight);
    tint.setAlphaF(kTintAlpha);
    painter.save();
    painter.fillRect(changeRect, tint);
    painter.setPen(QPen(palette.color(QPalette::Highlight), 0));
    painter.drawLine(changeRect.topLeft(), changeRect.topRight());
    painter.drawLine(changeRect.bottomLeft(), changeRect.bottomRight());
    painter.restore();
}

LumHeldFocusReturn::LumHeldFocusReturn(QWidget* panel)
    : QObject(panel)
{ }

LumHeldFocusKeys::LumHeldFocusKeys(QWidget* panel)
    : QObject(panel)
    , m_panel(panel)
{ }

bool LumHeldFocusKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched != m_panel || QApplication::focusWidget() != m_panel
        || (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter) {
        return false;
    }
    // Accepting the shortcut override claims the key for the panel, so that no shortcut of the host takes it.
    event->accept();
    return true;
}
