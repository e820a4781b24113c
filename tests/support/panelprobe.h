// Reaches the parts of a knowledge panel that tests look at, the way a host's UI automation would: by type
// and object name.
#ifndef PANELPROBE_H
#define PANELPROBE_H

#include "service/lumknowledgeprivate.h"

#include <QtGui/QMovie>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

struct PanelProbe
{
    explicit PanelProbe(QWidget* panel)
        : panel(panel)
    { }

    QStackedWidget* stack() const { return panel->findChild<QStackedWidget*>(); }
    QListWidget* list() const { return panel->findChild<QListWidget*>(QStringLiteral("KnowledgeListWidget")); }
    LumKnowledgePrivate* worker() const { return panel->findChild<LumKnowledgePrivate*>(); }
    QPushButton* guaranteeButton() const
    {
        return panel->findChild<QPushButton*>(QStringLiteral("KnowledgeGuaranteeBtn"));
    }
    // Change and More share their object name; More is the one on the list page.
    QPushButton* changeButton() const { return linkButton(false); }
    QPushButton* moreButton() const { return linkButton(true); }
    QLabel* titleLabel() const { return panel->findChild<QLabel*>(QStringLiteral("KnowledgeLabel14_2")); }
    int page() const { return stack()->currentIndex(); }

    QPushButton* entryButton(int row) const
    {
        QWidget* entry = list()->itemWidget(list()->item(row));
        return entry ? entry->findChild<QPushButton*>(QStringLiteral("KnowledgeListItemBtn")) : nullptr;
    }

    QWidget* panel;

private:
    QPushButton* linkButton(bool onListPage) const
    {
        const auto buttons = panel->findChildren<QPushButton*>(QStringLiteral("KnowledgeChangeBtn"));
        for (QPushButton* button : buttons) {
            if (stack()->isAncestorOf(button) == onListPage) {
                return button;
            }
        }
        return nullptr;
    }
};

#endif
