// The article entry: its title elided to the row, its full title as tool tip, its link opened on click.
#include "lumlistitem.h"

#include "lumobjectnames.h"
#include "lumservicelink.h"
#include "lumtabstop.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QVBoxLayout>

LumListItem::LumListItem(const QString& title, const QString& url, QWidget* parent)
    : QWidget(parent)
    , m_button(new QPushButton(this))
{
    m_button->setObjectName(LumObjectNames::kArticleTitle);
    m_button->setFixedSize(kWidth, kHeight);
    m_button->setCursor(Qt::PointingHandCursor);
    makeTabStop(m_button);
    // No focus proxy: Qt's Tab walk resolves a proxy wherever the row stands in the window's focus chain, and a
    // row made after the host's widgets stands at its end, so Tab would come back into the list from there.

    auto* layout = new QVBoxLayout;
    layout->addWidget(m_button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setLayout(layout);

    connect(m_button, SIGNAL(clicked()), this, SLOT(onBtnClicked()), Qt::AutoConnection);
    setArticle(title, url);
}

void LumListItem::setArticle(const QString& title, const QString& url)
{
    m_url = url;
    // Aligned by its own script, as a label would be: an Arabic or Hebrew title at the right, a Latin one at the
    // left, in any host. Qt aligns a button's text by the application's direction, so the skin's rule for a title
    // that runs against it puts it at the other side.
    const bool againstHost = title.isRightToLeft() != (QGuiApplication::layoutDirection() == Qt::RightToLeft);
    const QVariant wasAgainstHost = m_button->property("againstHost");
    m_button->setProperty("againstHost", againstHost);
    if (wasAgainstHost.isValid() && wasAgainstHost.toBool() != againstHost) {
        // The style sheet's rules are matched when a widget is polished, not when a property changes.
        m_button->style()->unpolish(m_button);
        m_button->style()->polish(m_button);
    }
    // Qt shows a tool tip that looks like markup as rich text, and would load the pictures it names: a title is
    // always plain text.
    m_button->setToolTip(title.isEmpty() ? QString() : Qt::convertFromPlainText(title, Qt::WhiteSpaceNormal));
    m_button->setAccessibleName(title);

    // Measure with the font and the paddings the row will show, which the panel's style sheet sets when the button
    // is polished; the title fits between the paddings, if the skin gives the row any.
    m_button->ensurePolished();
    QStyleOptionButton option;
    option.initFrom(m_button);
    const int available = m_button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, m_button).width();
    // elidedText() hands back the title itself when it fits the row, also when it is exactly as wide, so one
    // call measures and elides at once.
    const QFontMetrics metrics(m_button->font());
    // A single '&' would underline the next letter and make Alt+letter a shortcut of the host's window.
    m_button->setText(
        metrics.elidedText(title, Qt::ElideRight, available, 0).replace(QLatin1Char('&'), QLatin1String("&&")));
}

void LumListItem::onBtnClicked()
{
    openServiceLink(m_url);
}
