// The article list and its titles as screen readers meet them, and the page texts they are told about.
#include "lumpanelaccessibility.h"

#include "lumknowledge.h"
#include "lumlistitem.h"
#include "lumobjectnames.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

namespace {

QPushButton* titleButton(const QListWidget* list, int row)
{
    QWidget* entry = list->itemWidget(list->item(row));
    return entry ? entry->findChild<QPushButton*>(LumObjectNames::kArticleTitle, Qt::FindDirectChildrenOnly) : nullptr;
}

bool isPanelList(QObject* object)
{
    if (object->objectName() != LumObjectNames::kArticleList) {
        return false;
    }
    for (QObject* ancestor = object->parent(); ancestor; ancestor = ancestor->parent()) {
        if (qobject_cast<LumKnowledge*>(ancestor)) {
            return true;
        }
    }
    return false;
}

// The list's rows are widgets; Qt's own interface would offer its empty cells with a Toggle that selects an
// invisible row. Its children are the title buttons instead, in row order.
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
            count += titleButton(list(), row) != nullptr;
        }
        return count;
    }

    QAccessibleInterface* child(int index) const override
    {
        int seen = 0;
        for (int row = 0; row < list()->count(); ++row) {
            if (QPushButton* button = titleButton(list(), row)) {
                if (seen++ == index) {
                    return QAccessible::queryAccessibleInterface(button);
                }
            }
        }
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        int seen = 0;
        for (int row = 0; child && row < list()->count(); ++row) {
            if (QPushButton* button = titleButton(list(), row)) {
                if (button == child->object()) {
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

// A title: a link named by its full title (the row may show it elided), whose press opens the article.
class ArticleTitleAccessible : public QAccessibleWidget
{
public:
    explicit ArticleTitleAccessible(QPushButton* button)
        : QAccessibleWidget(button, QAccessible::Link)
    { }

    QPushButton* button() const { return static_cast<QPushButton*>(object()); }

    QAccessibleInterface* parent() const override
    {
        for (QObject* ancestor = object()->parent(); ancestor; ancestor = ancestor->parent()) {
            if (qobject_cast<QListWidget*>(ancestor)) {
                return QAccessible::queryAccessibleInterface(ancestor);
            }
        }
        return QAccessibleWidget::parent();
    }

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

bool isPanelTitle(QObject* object)
{
    return object->objectName() == LumObjectNames::kArticleTitle && qobject_cast<LumListItem*>(object->parent());
}

QAccessibleInterface* panelInterfaceFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QListWidget") && isPanelList(object)) {
        return new ArticleListAccessible(static_cast<QListWidget*>(object));
    }
    if (className == QLatin1String("QPushButton") && isPanelTitle(object)) {
        return new ArticleTitleAccessible(static_cast<QPushButton*>(object));
    }
    return nullptr;
}

bool isPanelInterface(QAccessibleInterface* iface)
{
    return dynamic_cast<ArticleListAccessible*>(iface) || dynamic_cast<ArticleTitleAccessible*>(iface);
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
        || (qobject_cast<QPushButton*>(object) && isPanelTitle(object));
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
