// The focus a panel holds in Change's place while Change waits for its answer.
#ifndef LUMHELDFOCUS_H
#define LUMHELDFOCUS_H

#include <QtCore/QObject>

class QPainter;
class QPalette;
class QRect;
class QWidget;

/// Draws the held focus over @p changeRect as Change draws its own focus: a tint between two lines in the palette's
/// highlight colour, above and below the text, so that the mark never touches it.
void drawHeldFocus(QPainter& painter, const QRect& changeRect, const QPalette& palette);

/// While the panel holds the focus for a disabled Change, the keys that activate a control go no further: passed on
/// to the host, they would reach its own handling, such as a dialog's default button on Enter.
class LumHeldFocusKeys : public QObject
{
public:
    explicit LumHeldFocusKeys(QWidget* panel);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_panel;
};

#endif
