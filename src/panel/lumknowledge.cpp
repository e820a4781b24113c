// The knowledge panel and its factory: the panel's life with its worker, its style sheet, and the slots between its
// buttons and the worker's answers. Its widget tree is built in lumknowledgeui.cpp.
#include "lumknowledge.h"

#include "env/lumapppaths.h"
#include "env/lumresourcefile.h"
#include "env/lumskinpictures.h"
#include "env/lumstylesheet.h"
#include "env/lumtranslatorregistry.h"
#include "log/lumdiagnosticonce.h"
#include "log/lumlog.h"
#include "log/lumloghandover.h"
#include "lumarticlelistfit.h"
#include "lumheldfocus.h"
#include "lumhighcontrast.h"
#include "lumlanguagechoice.h"
#include "lumlistitem.h"
#include "lumobjectnames.h"
#include "lumpanelaccessibility.h"
#include "lumpanelpage.h"
#include "lumservicebuttonroom.h"
#include "lumservicelink.h"
#include "lumstatusannouncer.h"
#include "lumtexts.h"
#include "service/lumknowledgeprivate.h"
#include "service/lumserviceparams.h"
#include "service/lumserviceurls.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace {

constexpr int kPanelWidth = 182;
// A worker that is told to stop ends within a few milliseconds. One that does not (it is inside the system's proxy
// look-up, say) is not waited for: the host's window must not freeze while its panel goes.
constexpr unsigned long kWorkerStopWaitMs = 15;

// Starts the panel's worker with its answers connected to the panel, once.
void startWorker(LumKnowledgePrivate* d, LumKnowledge* panel)
{
    // Connected before the thread starts: the new thread emits started() on the worker at once, and Qt 5 does
    // not publish an object's first connection safely to a thread that emits on it meanwhile. Both come before
    // the first request is posted, so no answer can come before the connection.
    if (!d->isRunning()) {
        QObject::connect(d, SIGNAL(pageArrived(QVariant)), panel, SLOT(onPageArrived(QVariant)), Qt::AutoConnection);
        QObject::connect(d, SIGNAL(runFinished(QVariant, QString)), panel, SLOT(onRunFinished(QVariant, QString)),
            Qt::AutoConnection);
        d->start(QThread::InheritPriority);
    }
}

} // namespace

LumKnowledge::LumKnowledge(QWidget* parent, const QString& languageCode, const QString& deviceId, const QString& unused,
    const QString& tenantCode, const QString& erp, const QString& thirdAppId)
    : QWidget(parent)
    , d_ptr(new LumKnowledgePrivate(this, this))
    , m_stackedWidget(nullptr)
    , m_listWidget(nullptr)
    , m_changeBtn(nullptr)
    , m_moreBtn(nullptr)
    , m_loadingMovie(nullptr)
{
    setServiceParams(languageCode, deviceId, unused, tenantCode, erp, thirdAppId);
    // The first request goes out before the widget tree is built, so that its connection and handshake overlap
    // the construction. The pause before its answer starts only once the panel is built (see the end), so the
    // answer comes after the factory has returned, with the loading page shown and Change disabled, as before.
    startWorker(d_ptr.data(), this);
    LumSkinPictures::loadImageReaders();
    d_ptr->postRequest();
    setObjectName(LumObjectNames::kPanel);
    setFixedWidth(kPanelWidth);
    // Each resource directory is read once for the whole construction.
    const LumResourceFile::Snapshot resources;
    initLanguage(languageCode);
    initStyle();
    installPanelAccessibility();
    // What a screen reader calls the panel, as its header reads.
    setAccessibleName(translateText(LumTexts::kContext, LumTexts::kTitle));
    setupUI();
    d_ptr->panelBuilt();
}

LumKnowledge::~LumKnowledge()
{
    Q_D(LumKnowledge);
    if (d) {
        // No answer may reach the panel from here on.
        disconnect(d, nullptr, this, nullptr);
        d->stop();
        if (!d->isRunning() || d->wait(kWorkerStopWaitMs)) {
            // What the worker wrote to the end, such as its cut exchange's line, is in the log when the panel is gone.
            drainLogHandover();
        } else {
            // Never terminated: that can leave the allocator's or the TLS library's locks taken for good. The worker
            // owns everything it still touches (its session, its semaphore) and ends by itself soon.
            LumKnowledgePrivate* worker = d_ptr.take();
            worker->setParent(nullptr);
            worker->releaseWhenFinished();
        }
    }
    // A focused auto-default button gives a host dialog its default back as it loses the focus, and the dialog
    // then walks all its children: let that happen now, while the panel's tree is still whole.
    QWidget* focus = window()->focusWidget();
    if (focus && isAncestorOf(focus)) {
        focus->clearFocus();
    }
}

void LumKnowledge::initLanguage(const QString& languageCode)
{
    choosePanelLanguage(languageCode);
}

void LumKnowledge::initStyle()
{
    QString styleSheet;
    if (loadStyleSheet(appPaths().skinDir(), styleSheet, this)) {
        // The skin's fixed colours give way to the host's high-contrast palette.
        if (isHighContrast(palette())) {
            styleSheet += highContrastRules();
        }
        setStyleSheet(styleSheet);
    }
}

void LumKnowledge::paintEvent(QPaintEvent* event)
{
    // A plain QWidget subclass draws no style-sheet background of its own.
    QStyleOption option(1, QStyleOption::SO_Default);
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    if (hasFocus() && !m_changeBtn->isEnabled()) {
        drawHeldFocus(painter, m_changeBtn->geometry(), palette());
    }
    QWidget::paintEvent(event);
}

void LumKnowledge::addListItem(const QString& title, const QString& url)
{
    // Made in the viewport that setItemWidget() hands it to, so that it is styled once rather than again
    // after moving there; the list owns and deletes it with its row all the same.
    auto* entry = new LumListItem(title, url, m_listWidget->viewport());
    auto* item = new QListWidgetItem(m_listWidget, QListWidgetItem::Type);
    m_listWidget->setItemWidget(item, entry);
    refreshAccessibleInterface(entry->findChild<QPushButton*>(LumObjectNames::kArticleTitle));
}

void LumKnowledge::pageChange(int index)
{
    m_stackedWidget->setCurrentIndex(index);
    // The loading and the empty page say what happened in their first text, the list page how many titles it holds.
    // The name change is what the bridges pass on; the notification is what a screen reader speaks whatever has the
    // focus (Orca and NVDA drop the name change). An answer that failed shows the empty page, and is told by its text.
    auto* announcer = findChild<LumStatusAnnouncer*>(QString(), Qt::FindDirectChildrenOnly);
    if (index != LumPanelPage::List) {
        auto* pageText = m_stackedWidget->currentWidget()->findChild<QLabel*>(LumObjectNames::kPageText);
        announcePageText(pageText);
        announcer->announce(pageText->text());
    } else {
        announcer->announcePageCount(m_listWidget->count());
    }
}

void LumKnowledge::onMoreBtnClicked()
{
    openServiceLink(m_moreUrl);
}

void LumKnowledge::onGuaranteeBtnClicked()
{
    QDesktopServices::openUrl(QUrl(chatPageUrl(), QUrl::TolerantMode));
}

void LumKnowledge::onRefrushBtnClicked()
{
    Q_D(LumKnowledge);
    // Disabling the focused Change would hand the focus on to the next control, the customer-service button, which
    // the next Space or Enter would then open; hiding the list page would leave a focused title's focus on a hidden
    // widget. The panel holds the focus in Change's place instead, a named region that screen readers say, where Tab
    // and Shift+Tab go on as from Change, and onRunFinished() gives it back.
    QWidget* focus = window()->focusWidget();
    if (focus && (focus == m_changeBtn || m_stackedWidget->isAncestorOf(focus))) {
        findChild<LumHeldFocusReturn*>(QString(), Qt::FindDirectChildrenOnly)
            ->setToFirstTitle(m_listWidget->isAncestorOf(focus));
        setFocus(Qt::OtherFocusReason);
    }
    pageChange(LumPanelPage::Loading);
    d->postRequest();
    m_changeBtn->setEnabled(false);
}

void LumKnowledge::onPageArrived(const QVariant& var)
{
    Q_D(LumKnowledge);
    const QList<MSG_INFO> list = var.value<QList<MSG_INFO>>();
    const int count = list.size();
    if (count == 0) {
        return;
    }
    d->articlesInRows = list;
    // The rows of the last page show the new one: made anew, each would be styled again under the panel's sheet,
    // the better part of a Change's time on the host's GUI thread.
    while (m_listWidget->count() > count) {
        delete m_listWidget->takeItem(m_listWidget->count() - 1);
    }
    m_listWidget->setFixedHeight(LumListItem::kHeight * count);
    for (int row = 0; row < count; ++row) {
        const MSG_INFO& info = list.at(row);
        if (row < m_listWidget->count()) {
            static_cast<LumListItem*>(m_listWidget->itemWidget(m_listWidget->item(row)))
                ->setArticle(info.title, info.urlLink);
        } else {
            addListItem(info.title, info.urlLink);
        }
    }
    m_listWidget->scrollToTop();
    LumArticleListFit* fit = findChild<LumArticleListFit*>(QString(), Qt::FindDirectChildrenOnly);
    QWidget* previous = m_changeBtn;
    for (int row = 0; row < count; ++row) {
        QWidget* entry
            = m_listWidget->itemWidget(m_listWidget->item(row))->findChild<QPushButton*>(LumObjectNames::kArticleTitle);
        setTabOrder(previous, entry);
        fit->watchTitle(entry);
        previous = entry;
    }
    fit->fit();
    findChild<LumServiceButtonRoom*>(QString(), Qt::FindDirectChildrenOnly)->update();
}

void LumKnowledge::onRunFinished(const QVariant& var, const QString& moreUrl)
{
    Q_D(LumKnowledge);
    m_moreUrl = moreUrl;
    const QList<MSG_INFO> list = var.value<QList<MSG_INFO>>();
    // The worker's answer had its rows filled during its pause (onPageArrived()); any other list fills them now.
    if (!list.isEmpty() && !list.isSharedWith(d->articlesInRows)) {
        onPageArrived(var);
    }
    // Where the held focus goes: the first title says the new page itself as it takes the focus.
    auto* focusReturn = findChild<LumHeldFocusReturn*>(QString(), Qt::FindDirectChildrenOnly);
    const bool focusHeld = window()->focusWidget() == this;
    QWidget* firstRow = list.isEmpty() ? nullptr : m_listWidget->itemWidget(m_listWidget->item(0));
    QWidget* firstTitle = firstRow ? firstRow->findChild<QPushButton*>(LumObjectNames::kArticleTitle) : nullptr;
    const bool toFirstTitle = focusHeld && focusReturn->toFirstTitle() && firstTitle;
    focusReturn->setToFirstTitle(false);
    if (toFirstTitle) {
        findChild<LumStatusAnnouncer*>(QString(), Qt::FindDirectChildrenOnly)->sayNextByFocus();
    }
    pageChange(list.isEmpty() ? LumPanelPage::Empty : LumPanelPage::List);
    m_changeBtn->setEnabled(true);
    if (toFirstTitle) {
        firstTitle->setFocus(Qt::OtherFocusReason);
    } else if (focusHeld) {
        m_changeBtn->setFocus(Qt::OtherFocusReason);
    }
}

QWidget* konwledgetWidget(QWidget* parent, const QString& s1, const QString& s2, const QString& s3, const QString& s4,
    const QString& s5, const QString& s6)
{
    // A host of the other Qt major version (or one that has not made its QApplication yet) has none in this
    // library's Qt, and QWidget would abort the whole host; the strings are not touched either, their layout
    // may be the other Qt's.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        writeLog(4,
            QStringLiteral("konwledgetWidget: no QApplication of Qt " QT_VERSION_STR " in this process; the host must "
                           "create its QApplication first and load the knowledge panel library built for its own Qt "
                           "version. No panel was made."));
        return nullptr;
    }
    return new LumKnowledge(parent, s1, s2, s3, s4, s5, s6);
}
