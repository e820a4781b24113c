// The article entry: its title elided to the row, its full title as tool tip, its link opened on click.
#include "lumlistitem.h"

#include "servicelink.h"
#include "tabstop.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QVBoxLayout>

LumListItem::LumListItem(const QString& title, const QString& url, QWidget* parent)
    : QWidget(parent)
    , m_url(url)
{
    auto* button = new QPushButton(this);
    button->setObjectName(QStringLiteral("KnowledgeListItemBtn"));
    button->setFixedSize(kWidth, kHeight);
    button->setCursor(Qt::PointingHandCursor);
    // Aligned by its own script, as a label would be: an Arabic or Hebrew title at the right, a Latin one at the
    // left, in any host. Qt aligns a button's text by the application's direction, so the skin's rule for a title
    // that runs against it puts it at the other side.
    button->setProperty(
        "againstHost", title.isRightToLeft() != (QGuiApplication::layoutDirection() == Qt::RightToLeft));
    makeTabStop(button);
    // No focus proxy: Qt's Tab walk resolves a proxy wherever the row stands in the window's focus chain, and a
    // row made after the host's widgets stands at its end, so Tab would come back into the list from there.

    auto* layout = new QVBoxLayout;
    layout->addWidget(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setLayout(layout);

    connect(button, SIGNAL(clicked()), this, SLOT(onBtnClicked()), Qt::AutoConnection);
    // Qt shows a tool tip that looks like markup as rich text, and would load the pictures it names: a title is
    // always plain text.
    button->setToolTip(title.isEmpty() ? QString() : Qt::convertFromPlainText(title, Qt::WhiteSpaceNormal));
    button->setAccessibleName(title);

    // Measure with the font and the paddings the row will show, which the panel's style sheet sets when the button
    // is polished; the title fits between the paddings, if the skin gives the row any.
    button->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(button);
    const int available = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    // elidedText() hands back the title itself when it fits the row, also when it is exactly as wide, so one
    // call measures and elides at once.
    const QFontMetrics metrics(button->font());
    // A single '&' would underline the next letter and make Alt+letter a shortcut of the host's window.
    button->setText(
        metrics.elidedText(title, Qt::ElideRight, available, 0).replace(QLatin1Char('&'), QLatin1String("&&")));
}

void LumListItem::onBtnClicked()
{
    openServiceLink(m_url);
}
