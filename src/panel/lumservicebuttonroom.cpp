// The bottom stretch of the panel's column holds the room that the customer-service button needs below the pages.
#include "lumservicebuttonroom.h"

#include <QtCore/QEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QWidget>

LumServiceButtonRoom::LumServiceButtonRoom(QWidget* panel)
    : QObject(panel)
    , m_panel(panel)
{
    panel->installEventFilter(this);
    if (panel->testAttribute(Qt::WA_WState_Polished)) {
        update();
    }
}

void LumServiceButtonRoom::update()
{
    auto* column = qobject_cast<QBoxLayout*>(m_panel->layout());
    QSpacerItem* bottom = column && column->count() > 0 ? column->itemAt(column->count() - 1)->spacerItem() : nullptr;
    if (!bottom) {
        return;
    }
    // Added up here rather than asked of the layout: a page that has just changed tells its stacked widget only
    // once its own layout has run, from the event loop.
    const QMargins margins = column->contentsMargins();
    int needed = margins.top() + margins.bottom() + column->spacing() * (column->count() - 1);
    for (int i = 0; i < column->count() - 1; ++i) {
        QLayoutItem* item = column->itemAt(i);
        if (auto* pages = qobject_cast<QStackedWidget*>(item->widget())) {
            int tallest = 0;
            for (int page = 0; page < pages->count(); ++page) {
                const QLayout* pageLayout = pages->widget(page)->layout();
                tallest = qMax(tallest, pageLayout ? pageLayout->totalMinimumSize().height() : 0);
            }
            needed += tallest;
        } else {
            needed += item->minimumSize().height();
        }
    }
    const int reserve = qMax(0, kButtonGeometry.bottom() + 1 - needed);
    if (bottom->minimumSize().height() != reserve) {
        bottom->changeSize(
            0, reserve, QSizePolicy::Minimum, reserve > 0 ? QSizePolicy::MinimumExpanding : QSizePolicy::Expanding);
        column->invalidate();
    }
}

bool LumServiceButtonRoom::eventFilter(QObject* watched, QEvent* event)
{
    // Sent once, by the first question about the panel's size or its first show, before either is answered.
    if (watched == m_panel && event->type() == QEvent::Polish) {
        update();
    }
    return false;
}
