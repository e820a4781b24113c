// The article list and its titles as screen readers meet them, the panel as a named region, and its status
// messages as notifications.
#include "lumpanelaccessibility.h"

#include "lumknowledge.h"
#include "lumlistitem.h"
#include "lumobjectnames.h"
#include "lumstatusannouncer.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

namespace {

QPushButton* titleButtonOf(const QWidget* entry)
{
    return entry ? entry->findChild<QPushButton*>(LumObjectNames::kArticleTitle, Qt::FindDirectChildrenOnly) : nullptr;
}

// The row widget of @p row, if it shows a title.
QWidget* titleRow(const QListWidget* list, int row)
{
    QWidget* entry = list->itemWidget(list->item(row));
    return titleButtonOf(entry) ? entry : nullptr;
}

bool isInPanel(const QObject* object)
{
    for (QObject* ancestor = object->parent(); ancestor; ancestor = ancestor->parent()) {
        if (qobject_cast<LumKnowledge*>(ancestor)) {
            return true;
        }
    }
    return false;
}

bool isPanelList(QObject* object)
{
    return object->objectName() == LumObjectNames::kArticleList && isInPanel(object);
}

QListWidget* listOf(const QObject* row)
{
    for (QObject* ancestor = row->parent(); ancestor; ancestor = ancestor->parent()) {
        if (auto* list = qobject_cast<QListWidget*>(ancestor)) {
            return isPanelList(list) ? list : nullptr;
        }
    }
    return nullptr;
}

// The list's rows are widgets; Qt's own interface would offer its empty cells with a Toggle that selects an
// invisible row. Its children are the rows instead, in row order, as list items: screen readers count a list's
// items by that role ("list with 12 items").
class ArticleListAccessible : public QAccessibleWidget
{
public:
    explicit ArticleListAccessible(QListWidget* list)
        : QAccessibleWidget(list, QAccessible::List)
    { }

    QListWidget* list() const { return static_cast<QListWidget*>(object()); }

    int childCount() const override
    {
        int count = 0;
        for (int row = 0; row < list()->count(); ++row) {
            count += titleRow(list(), row) != nullptr;
        }
        return count;
    }

    QAccessibleInterface* child(int index) const override
    {
        int seen = 0;
        for (int row = 0; row < list()->count(); ++row) {
            if (QWidget* entry = titleRow(list(), row)) {
                if (seen++ == index) {
                    return QAccessible::queryAccessibleInterface(entry);
                }
            }
        }
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        int seen = 0;
        for (int row = 0; child && row < list()->count(); ++row) {
            if (QWidget* entry = titleRow(list(), row)) {
                if (entry == child->object()) {
                    return seen;
                }
                ++seen;
            }
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const int count = childCount();
        for (int index = 0; index < count; ++index) {
            QAccessibleInterface* title = child(index);
            if (title && title->rect().contains(x, y)) {
                return title;
            }
        }
        return nullptr;
    }
};

// A row: a list item named by its full title, holding the title's link. Its parent is the list, not the list's
// viewport that holds the widget.
class ArticleRowAccessible : public QAccessibleWidget
{
public:
    explicit ArticleRowAccessible(QWidget* entry)
        : QAccessibleWidget(entry, QAccessible::ListItem)
    { }

    QAccessibleInterface* parent() const override
    {
        if (QListWidget* list = listOf(object())) {
            return QAccessible::queryAccessibleInterface(list);
        }
        return QAccessibleWidget::parent();
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            QPushButton* button = titleButtonOf(widget());
            return button ? button->accessibleName() : QString();
        }
        return QAccessibleWidget::text(t);
    }
};

// A title: a link named by its full title (the row may show it elided), whose press opens the article.
class ArticleTitleAccessible : public QAccessibleWidget
{
public:
    explicit ArticleTitleAccessible(QPushButton* button)
        : QAccessibleWidget(button, QAccessible::Link)
    { }

    QPushButton* button() const { return static_cast<QPushButton*>(object()); }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name:
            return button()->accessibleName();
        case QAccessible::Description:
        case QAccessible::Help:
            // The tool tip is the title again, as markup; the name says it already.
            return QString();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction()) {
            if (button()->isEnabled()) {
                button()->click();
            }
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }
};

// The panel: a region that screen readers name as the focus enters it. Qt's default role for a plain widget
// (Client) is passed over as layout; Grouping is spoken ("Knowledge Base panel").
class PanelAccessible : public QAccessibleWidget
{
public:
    explicit PanelAccessible(QWidget* panel)
        : QAccessibleWidget(panel, QAccessible::Grouping)
    { }
};

// The status messages: a notification named by its message, which screen readers speak when it is shown.
class StatusAccessible : public QAccessibleWidget
{
public:
    explicit StatusAccessible(QWidget* announcer)
        : QAccessibleWidget(announcer, QAccessible::Notification)
    { }
};

bool isPanelTitle(QObject* object)
{
    return object->objectName() == LumObjectNames::kArticleTitle && qobject_cast<LumListItem*>(object->parent());
}

bool isPanelRow(QObject* object)
{
    return qobject_cast<LumListItem*>(object) && listOf(object);
}

QAccessibleInterface* panelInterfaceFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QListWidget") && isPanelList(object)) {
        return new ArticleListAccessible(static_cast<QListWidget*>(object));
    }
    if (className == QLatin1String("QPushButton") && isPanelTitle(object)) {
        return new ArticleTitleAccessible(static_cast<QPushButton*>(object));
    }
    if (className == QLatin1String("LumListItem") && isPanelRow(object)) {
        return new ArticleRowAccessible(static_cast<QWidget*>(object));
    }
    if (className == QLatin1String("LumKnowledge")) {
        return new PanelAccessible(static_cast<QWidget*>(object));
    }
    if (className == QLatin1String("LumStatusAnnouncer")) {
        return new StatusAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

bool isPanelInterface(QAccessibleInterface* iface)
{
    return dynamic_cast<ArticleListAccessible*>(iface) || dynamic_cast<ArticleTitleAccessible*>(iface)
        || dynamic_cast<ArticleRowAccessible*>(iface) || dynamic_cast<PanelAccessible*>(iface)
        || dynamic_cast<StatusAccessible*>(iface);
}

// Qt keeps the factory for the life of the process; a host that unloads the library must not leave it behind.
struct FactoryRegistration
{
    FactoryRegistration() { QAccessible::installFactory(panelInterfaceFactory); }
    ~FactoryRegistration() { QAccessible::removeFactory(panelInterfaceFactory); }
};

} // namespace

void installPanelAccessibility()
{
    static FactoryRegistration registration;
}

void refreshAccessibleInterface(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    const bool ours = (qobject_cast<QListWidget*>(object) && isPanelList(object))
        || (qobject_cast<QPushButton*>(object) && isPanelTitle(object)) || isPanelRow(object)
        || qobject_cast<LumKnowledge*>(object) || qobject_cast<LumStatusAnnouncer*>(object);
    if (iface && ours && !isPanelInterface(iface)) {
        // The stock interface was made too early; the next query makes the panel's.
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
    }
}

void announcePageText(QWidget* statusText)
{
    if (!statusText || !statusText->isVisible()) {
        return;
    }
    QAccessibleEvent event(statusText, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}
