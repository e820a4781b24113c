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

/// Where the focus goes once Change's answer has come, if the panel still holds it: back to Change, or to the new
/// page's first title when the focus was in the list (the row it was in now holds another article).
class LumHeldFocusReturn : public QObject
{
    // Found by its type among the panel's children.
    Q_OBJECT

public:
    explicit LumHeldFocusReturn(QWidget* panel);

    void setToFirstTitle(bool toFirstTitle) { m_toFirstTitle = toFirstTitle; }
    bool toFirstTitle() const { return m_toFirstTitle; }

private:
    bool m_toFirstTitle = false;
};

#endif
