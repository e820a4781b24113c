// The header's title, elided to its width with "…" rather than clipped by it.
#include "lumelidedlabel.h"

#include <QtCore/QEvent>
#include <QtGui/QFontMetrics>

LumElidedLabel::LumElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

void LumElidedLabel::setFullText(const QString& text)
{
    m_fullText = text;
    setAccessibleName(text);
    elide();
    updateGeometry();
}

QSize LumElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    const int textWidth = fontMetrics().horizontalAdvance(m_fullText);
    return QSize(textWidth + margins.left() + margins.right(), QLabel::sizeHint().height());
}

QSize LumElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int ellipsisWidth = fontMetrics().horizontalAdvance(QString(QChar(0x2026)));
    return QSize(ellipsisWidth + margins.left() + margins.right(), QLabel::minimumSizeHint().height());
}

void LumElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void LumElidedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    elide();
}

void LumElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        elide();
        updateGeometry();
    }
}

void LumElidedLabel::elide()
{
    // Until it is shown, the label has Qt's default width or one its layout has not yet settled, which says nothing
    // of its room: it is elided as it is shown.
    if (!isVisible()) {
        if (text() != m_fullText) {
            setText(m_fullText);
        }
        return;
    }
    // elidedText() hands back the text itself when it fits, and otherwise ends it in "…" at a whole character;
    // the width is the label's own, inside the style sheet's paddings.
    const QString shown = fontMetrics().elidedText(m_fullText, Qt::ElideRight, contentsRect().width(), 0);
    if (shown != text()) {
        setText(shown);
    }
}
