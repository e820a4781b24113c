// The panel in a right-to-left host: Change and More mirror as Qt's own widgets do, More's arrow pointing on.
#ifndef LUMPANELMIRROR_H
#define LUMPANELMIRROR_H

#include <QtCore/QObject>
#include <QtGui/QIcon>

class QPushButton;
class QWidget;

class LumPanelMirror : public QObject
{
    Q_OBJECT

public:
    /// Follows @p panel's layout direction with @p change and @p more, whose arrow is @p moreIcon left to right.
    LumPanelMirror(QWidget* panel, QPushButton* change, QPushButton* more, const QIcon& moreIcon);

    /// An icon drawn the other way round, each of its pictures (1x and 2x) mirrored.
    static QIcon mirrored(const QIcon& icon);

    /// mirrored() of @p icon, made once per process for each icon (QIcon::cacheKey()): the More icon is the
    /// same kept icon in every panel (LumSkinPictures), and a mirrored copy of each of its pictures per panel would
    /// cost up to a picture at the pixel limit each.
    static QIcon keptMirrored(const QIcon& icon);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();

    QWidget* m_panel;
    QPushButton* m_change;
    QPushButton* m_more;
    QIcon m_moreIcon;
    QIcon m_moreIconMirrored; // made at the first right-to-left direction: a left-to-right host never needs it
};

#endif
