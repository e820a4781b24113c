// A list longer than the panel scrolls instead of running past the panel's bottom, out of reach.
#include "lumarticlelistfit.h"

#include "lumlistitem.h"
#include "service/lumknowledgelist.h"

#include <QtCore/QEvent>
#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolTip>

LumArticleListFit::LumArticleListFit(QWidget* panel, QListWidget* list, QWidget* more)
    : QObject(panel)
    , m_panel(panel)
    , m_list(list)
    , m_more(more)
{
    panel->installEventFilter(this);
}

void LumArticleListFit::fit()
{
    const int rows = m_list->count();
    int height = LumListItem::kHeight * rows;
    // Up to a full page the list is always as tall as its rows, as the panel is designed; only a longer answer (the
    // decoder keeps up to 50 records) is held to the room the panel has.
    if (rows > kPageSize) {
        // The list starts where the pages start, below the header, also before the panel has been laid out;
        // More with its spacing and the panel's bottom margin follow it.
        const QWidget* pages = m_list->parentWidget() ? m_list->parentWidget()->parentWidget() : nullptr;
        const QLayout* page = m_list->parentWidget() ? m_list->parentWidget()->layout() : nullptr;
        const QLayout* column = m_panel->layout();
        int top = column ? column->contentsMargins().top() : 0;
        for (int i = 0; column && i < column->count() && column->itemAt(i)->widget() != pages; ++i) {
            top += column->itemAt(i)->sizeHint().height() + column->spacing();
        }
        const int below
            = (page ? page->spacing() : 0) + m_more->height() + (column ? column->contentsMargins().bottom() : 0);
        const int roomRows = (m_panel->height() - top - below) / LumListItem::kHeight;
        height = LumListItem::kHeight * qBound(kPageSize, roomRows, rows);
    }
    if (m_list->height() != height || m_list->minimumHeight() != height) {
        m_list->setFixedHeight(height);
    }
}

void LumArticleListFit::watchTitle(QWidget* title)
{
    title->installEventFilter(this);
}

void LumArticleListFit::showCutTitle(QAbstractButton* title)
{
    // A keyboard user sees a cut title whole as a mouse user does on hovering it: its tool tip, below the row.
    if (title->hasFocus()
        && title->text().replace(QLatin1String("&&"), QLatin1String("&")) != title->accessibleName()) {
        QToolTip::showText(title->mapToGlobal(QPoint(0, title->height())), title->toolTip(), title);
    }
}

bool LumArticleListFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::Resize) {
        fit();
    } else if (event->type() == QEvent::FocusIn && watched != m_panel) {
        auto* title = static_cast<QAbstractButton*>(watched);
        const QWidget* entry = title->parentWidget();
        for (int row = 0; row < m_list->count(); ++row) {
            QListWidgetItem* item = m_list->item(row);
            if (m_list->itemWidget(item) == entry) {
                m_list->scrollToItem(item, QAbstractItemView::EnsureVisible);
                break;
            }
        }
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
            showCutTitle(title);
        }
    } else if (event->type() == QEvent::KeyRelease && watched != m_panel) {
        // Qt hides a tool tip at any key; the release of the Tab that brought the focus here must not.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            showCutTitle(static_cast<QAbstractButton*>(watched));
        }
    } else if (event->type() == QEvent::FocusOut && watched != m_panel) {
        QToolTip::hideText();
    }
    return false;
}
