// Change keeps its icon before its text and More its arrow after it, in the reading direction of the host.
#include "lumpanelmirror.h"

#include <QtCore/QEvent>
#include <QtGui/QImage>
#include <QtWidgets/QLayout>
#include <QtWidgets/QPushButton>

namespace {

QLayout* layoutHolding(QLayout* layout, QWidget* widget)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget) {
            return layout;
        }
        if (QLayout* inner = layoutHolding(item->layout(), widget)) {
            return inner;
        }
    }
    return nullptr;
}

} // namespace

LumPanelMirror::LumPanelMirror(QWidget* panel, QPushButton* change, QPushButton* more, const QIcon& moreIcon)
    : QObject(panel)
    , m_panel(panel)
    , m_change(change)
    , m_more(more)
    , m_moreIcon(moreIcon)
{
    panel->installEventFilter(this);
    follow();
}

QIcon LumPanelMirror::mirrored(const QIcon& icon)
{
    QIcon result;
    const auto sizes = icon.availableSizes();
    for (const QSize& size : sizes) {
        QPixmap picture = icon.pixmap(size);
        // pixmap() may hand back a picture for a high-DPI screen; it keeps its ratio when mirrored.
        const qreal ratio = picture.devicePixelRatio();
        QPixmap flipped = QPixmap::fromImage(picture.toImage().mirrored(true, false));
        flipped.setDevicePixelRatio(ratio);
        result.addPixmap(flipped);
    }
    return result;
}

QIcon LumPanelMirror::keptMirrored(const QIcon& icon)
{
    // GUI thread only, as the panel. One entry: a changed More icon (a new install) replaces it.
    struct Kept
    {
        qint64 sourceKey = 0;
        QIcon mirrored;
    };
    static Kept kept;
    if (kept.mirrored.isNull() || kept.sourceKey != icon.cacheKey()) {
        kept = { icon.cacheKey(), mirrored(icon) };
    }
    return kept.mirrored;
}

bool LumPanelMirror::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::LayoutDirectionChange) {
        follow();
    }
    return false;
}

void LumPanelMirror::follow()
{
    const bool rightToLeft = m_panel->layoutDirection() == Qt::RightToLeft;
    // A button lays out its icon on its leading side: Change's icon leads its text, More's arrow follows it.
    m_change->setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    m_more->setLayoutDirection(rightToLeft ? Qt::LeftToRight : Qt::RightToLeft);
    if (!m_moreIcon.isNull()) {
        if (rightToLeft && m_moreIconMirrored.isNull()) {
            m_moreIconMirrored = keptMirrored(m_moreIcon);
        }
        m_more->setIcon(rightToLeft ? m_moreIconMirrored : m_moreIcon);
    }
    // Qt's styles place a button's text by the application's direction and its icon by the button's: in a
    // right-to-left host the two part when the button is wider than they are. There More is as wide as its text
    // and arrow, centred in its row as they are left to right.
    QLayout* row = m_more->parentWidget() ? layoutHolding(m_more->parentWidget()->layout(), m_more) : nullptr;
    if (rightToLeft) {
        m_more->setFixedWidth(m_more->sizeHint().width());
    } else {
        m_more->setMinimumWidth(0);
        m_more->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    if (row) {
        row->setAlignment(m_more, rightToLeft ? Qt::AlignHCenter : Qt::Alignment());
    }
}
