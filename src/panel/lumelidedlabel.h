// A one-line label that shows its whole text where it fits and ends in "…" where it does not, never cut mid-word.
#ifndef LUMELIDEDLABEL_H
#define LUMELIDEDLABEL_H

#include <QtWidgets/QLabel>

/**
 * The header's title: its text elided to the width the layout gives it, again on each resize and font change (a
 * host's larger font, the style sheet's), and its whole text as its accessible name. Its minimum width is the "…"
 * alone, so a narrow panel elides rather than clips. GUI thread only.
 */
class LumElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit LumElidedLabel(QWidget* parent);

    void setFullText(const QString& text);
    QString fullText() const { return m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_fullText;
};

#endif
