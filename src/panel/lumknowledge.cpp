// The knowledge panel: its construction, its pages, and the controller between its buttons and its worker.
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
#include "lumlinkbutton.h"
#include "lumlistitem.h"
#include "lumpanelaccessibility.h"
#include "lumpanelmirror.h"
#include "lumservicebuttonroom.h"
#include "lumservicelink.h"
#include "lumtabstop.h"
#include "lumtexts.h"
#include "service/lumknowledgeprivate.h"
#include "service/lumserviceparams.h"
#include "service/lumserviceurls.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QIcon>
#include <QtGui/QMovie>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

namespace {

constexpr int kPanelWidth = 182;
constexpr int kListHeight = 12 * LumListItem::kHeight;
constexpr int kPictureSize = 118;
constexpr int kPageTopMargin = 106;
// A worker that is told to stop ends within a few milliseconds. One that does not (it is inside the system's proxy
// look-up, say) is not waited for: the host's window must not freeze while its panel goes.
constexpr unsigned long kWorkerStopWaitMs = 15;

// The languages that have a translation file. The first panel loads them all, so that a later panel in another
// language installs nothing more in the host.
struct Language
{
    const char* key;
    const char* file;
    const char* texts; // what its file brings, for the warning when the file cannot be used
};
constexpr Language kLanguages[] = {
    { "zh", "lumknowledge_zh.qm", "the Chinese texts" },
    { "en", "lumknowledge_en.qm", "the English texts" },
};
// A code without a file of its own gets the English texts, as its requests already ask the service for English.
constexpr char kFallbackLanguage[] = "en";

QString languageKey(const QString& languageCode)
{
    for (const Language& language : kLanguages) {
        if (languageCode == QLatin1String(language.key)) {
            return languageCode;
        }
    }
    return QLatin1String(kFallbackLanguage);
}

enum Page
{
    LoadingPage = 0,
    ListPage = 1,
    EmptyPage = 2,
};

QString text(const char* sourceText)
{
    return translateText(LumTexts::kContext, sourceText);
}

// "/images/change.png" is the Change icon.
QIcon skinIcon(const char* relativePath)
{
    const QString path = appPaths().skinDir() + QLatin1String(relativePath);
    QString name = QFileInfo(path).baseName();
    if (!name.isEmpty()) {
        name[0] = name.at(0).toUpper();
    }
    return LumSkinPictures::icon(path, QStringLiteral("the %1 icon").arg(name));
}

// Change and More: the same link look (one object name, so one set of style sheet rules), each its own icon side.
QPushButton* linkButton(
    const char* sourceText, int height, Qt::LayoutDirection direction, const char* icon, QWidget* parent)
{
    auto* button = new LumLinkButton(parent);
    button->setText(text(sourceText));
    button->setFixedHeight(height);
    button->setLayoutDirection(direction);
    button->setIcon(skinIcon(icon));
    button->setObjectName(QStringLiteral("KnowledgeChangeBtn"));
    button->setCursor(Qt::PointingHandCursor);
    makeTabStop(button);
    button->setAccessibleName(button->text());
    return button;
}

QLabel* pictureLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("KnowledgeImageLabel"));
    label->setFixedSize(kPictureSize, kPictureSize);
    return label;
}

QLabel* pageTextLabel(const char* sourceText, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("KnowledgeLabel12"));
    label->setFixedHeight(20);
    label->setText(text(sourceText));
    return label;
}

// A new page, last in @p stack.
QWidget* newPage(QStackedWidget* stack)
{
    auto* page = new QWidget(stack);
    stack->addWidget(page);
    return page;
}

// Starts the panel's worker with its answers connected to the panel, once.
void startWorker(LumKnowledgePrivate* d, LumKnowledge* panel);

} // namespace

LumKnowledge::LumKnowledge(QWidget* parent, const QString& languageCode, const QString& deviceId, const QString& unused,
    const QString& tenantCode, const QString& erp, const QString& thirdAppId)
    : QWidget(parent)
    , d_ptr(new LumKnowledgePrivate(this))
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
    setObjectName(QStringLiteral("KnowledgeWidget"));
    setFixedWidth(kPanelWidth);
    // Each resource directory is read once for the whole construction.
    const LumResourceFile::Snapshot resources;
    initLanguage(languageCode);
    initStyle();
    installPanelAccessibility();
    // What a screen reader calls the panel, as its header reads.
    setAccessibleName(text(LumTexts::kTitle));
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
    const QString languageDir = appPaths().languageDir() + QLatin1Char('/');
    TranslatorRegistry& registry = translatorRegistry();
    // Installing a translator makes Qt 5 take the application's layout direction from the translations again, and
    // the panel's carry none: a right-to-left host would turn left to right. The host's direction is its own.
    const Qt::LayoutDirection hostDirection = QGuiApplication::layoutDirection();
    QStringList keys;
    for (const Language& language : kLanguages) {
        registry.loadTranslator(
            QLatin1String(language.key), languageDir + QLatin1String(language.file), QLatin1String(language.texts));
        keys.append(QStringLiteral("\"%1\"").arg(QLatin1String(language.key)));
    }
    if (QGuiApplication::layoutDirection() != hostDirection) {
        QGuiApplication::setLayoutDirection(hostDirection);
    }
    const QString key = languageKey(languageCode);
    registry.setCurrentLanguage(key);
    // The code is the host's own text: only a bounded piece of it reaches the log.
    constexpr int kMaxLoggedCodeLength = 32;
    if (key != languageCode && isFirstDiagnosticOf(QStringLiteral("language\n") + languageCode)) {
        writeLog(2,
            QStringLiteral("LumKnowledge: language code \"%1\" has no translation of its own; the English texts are "
                           "used (the codes %2 select a translation)")
                .arg(languageCode.left(kMaxLoggedCodeLength)
                        + (languageCode.size() > kMaxLoggedCodeLength ? QStringLiteral("...") : QString()),
                    keys.join(QStringLiteral(" and "))));
    }
}

void LumKnowledge::initStyle()
{
    QString styleSheet;
    if (loadStyleSheet(appPaths().skinDir(), styleSheet)) {
        // The skin's fixed colours give way to the host's high-contrast palette.
        if (isHighContrast(palette())) {
            styleSheet += highContrastRules();
        }
        setStyleSheet(styleSheet);
    }
}

void LumKnowledge::setupUI()
{
    auto* headerRow = new QHBoxLayout;

    // Each widget is made in the parent it is laid out in: moved there later, it would be styled again.
    auto* iconLabel = new QLabel(this);
    iconLabel->setFixedSize(14, 14);
    iconLabel->setObjectName(QStringLiteral("KnowledgeChangeLabel"));

    auto* titleLabel = new QLabel(this);
    titleLabel->setFixedHeight(18);
    titleLabel->setText(text(LumTexts::kTitle));
    titleLabel->setObjectName(QStringLiteral("KnowledgeLabel14_2"));

    m_changeBtn = linkButton(LumTexts::kChange, 16, Qt::LeftToRight, "/images/change.png", this);
    connect(m_changeBtn, SIGNAL(clicked()), this, SLOT(onRefrushBtnClicked()), Qt::AutoConnection);

    auto* changeBox = new QVBoxLayout;
    changeBox->addWidget(m_changeBtn);
    changeBox->setSpacing(0);
    changeBox->setContentsMargins(0, 0, 0, 2);

    headerRow->addWidget(iconLabel);
    headerRow->addWidget(titleLabel);
    headerRow->addStretch(0);
    headerRow->addLayout(changeBox);
    headerRow->setSpacing(6);
    headerRow->setContentsMargins(0, 0, 2, 0);

    auto* guaranteeBtn = new QPushButton(this);
    guaranteeBtn->setObjectName(QStringLiteral("KnowledgeGuaranteeBtn"));
    guaranteeBtn->setFixedSize(LumServiceButtonRoom::kButtonGeometry.size());
    guaranteeBtn->setGeometry(LumServiceButtonRoom::kButtonGeometry);
    guaranteeBtn->setCursor(Qt::PointingHandCursor);
    makeTabStop(guaranteeBtn);
    guaranteeBtn->setAccessibleName(translateText(LumTexts::kAccessibilityContext, LumTexts::kCustomerService));
    connect(guaranteeBtn, SIGNAL(clicked()), this, SLOT(onGuaranteeBtnClicked()), Qt::AutoConnection);

    m_stackedWidget = new QStackedWidget(this);
    // Each page joins the stack before its widgets are made (newPage()): the stack shows its first page as it
    // joins, and a page shown with its widgets in it has them all polished under the sheet inside the factory.
    // Made afterwards, they are polished with the rest of the panel, at its first show or size question.
    initGifWidget();
    initListWidget();
    initEmptyWidget();
    // The animation is seen only on the loading page: elsewhere it waits, paused where it was, rather than decode
    // its frames on the host's GUI thread for nothing.
    connect(m_stackedWidget, &QStackedWidget::currentChanged, m_loadingMovie, [movie = m_loadingMovie](int page) {
        if (movie->state() != QMovie::NotRunning) {
            movie->setPaused(page != LoadingPage);
        }
    });

    auto* mainColumn = new QVBoxLayout;
    mainColumn->addLayout(headerRow);
    mainColumn->addSpacing(10);
    mainColumn->addWidget(m_stackedWidget);
    mainColumn->addStretch(0);
    mainColumn->setSpacing(0);
    mainColumn->setContentsMargins(0, 0, 0, 24);
    setLayout(mainColumn);
    // Stacked in reading order, which is also the order screen readers walk: the header (made into the layout
    // last), the pages, and the customer-service button on top, so that it takes every click where it is drawn
    // even when a long list runs beneath it.
    m_stackedWidget->raise();
    guaranteeBtn->raise();
    new LumServiceButtonRoom(this);

    // Reading order, whatever order the widgets were made in; onRunFinished() puts the titles after Change. A
    // window's focus chain is a ring, and setTabOrder() skips a move that the ring already has, passing over widgets
    // that take no focus. While the panel is still a window of its own, that would leave the customer-service
    // button, made first, in front of Change once the panel joins the host's window. For the moves the panel counts
    // as a stop itself, which pins Change right behind it.
    setFocusPolicy(Qt::TabFocus);
    setTabOrder(this, m_changeBtn);
    setTabOrder(m_changeBtn, m_moreBtn);
    setTabOrder(m_moreBtn, guaranteeBtn);
    setFocusPolicy(Qt::NoFocus);
    installEventFilter(new LumHeldFocusKeys(this));
    new LumArticleListFit(this, m_listWidget, m_moreBtn);
    new LumPanelMirror(this, m_changeBtn, m_moreBtn, m_moreBtn->icon());

    // The first request is already posted (see the constructor): only the loading page and Change are left.
    pageChange(LoadingPage);
    m_changeBtn->setEnabled(false);
}

QWidget* LumKnowledge::initGifWidget()
{
    QWidget* page = newPage(m_stackedWidget);
    QLabel* picture = pictureLabel(page);

    m_loadingMovie = new QMovie(this);
    auto* animation = new QLabel(page);
    animation->setFixedSize(16, 16);
    // Without a file that may be opened the movie stays empty, and the page shows its text alone. On a high-DPI
    // screen the animation drawn at twice the size is shown, each frame as a 2x picture: a movie set on a label
    // would be enlarged from 16 pixels.
    const QString animationFile = appPaths().skinDir() + QLatin1String("/images/loading.gif");
    const QString leftOut = QStringLiteral("the loading animation");
    if (animation->devicePixelRatioF() > 1
        && LumSkinPictures::setAnimation(m_loadingMovie, animationFile, leftOut, 2)) {
        QMovie* movie = m_loadingMovie;
        connect(movie, &QMovie::frameChanged, animation, [movie, animation] {
            QPixmap frame = movie->currentPixmap();
            frame.setDevicePixelRatio(2);
            animation->setPixmap(frame);
        });
    } else if (LumSkinPictures::setAnimation(m_loadingMovie, animationFile, leftOut)) {
        animation->setMovie(m_loadingMovie);
    }
    m_loadingMovie->start();

    QLabel* loadingText = pageTextLabel(LumTexts::kLoading, page);

    auto* row = new QHBoxLayout;
    row->addStretch(0);
    row->addWidget(animation);
    row->addWidget(loadingText);
    row->setSpacing(2);
    row->addStretch(0);
    row->setContentsMargins(0, 0, 0, 0);

    auto* column = new QVBoxLayout;
    column->addWidget(picture, 1, Qt::AlignHCenter);
    column->addLayout(row);
    column->addStretch(0);
    column->setSpacing(10);
    column->setContentsMargins(0, kPageTopMargin, 0, 0);

    page->setLayout(column);
    return page;
}

QWidget* LumKnowledge::initListWidget()
{
    QWidget* page = newPage(m_stackedWidget);
    auto* column = new QVBoxLayout;

    m_listWidget = new QListWidget(page);
    m_listWidget->setFixedSize(LumListItem::kWidth, kListHeight);
    m_listWidget->setObjectName(QStringLiteral("KnowledgeListWidget"));
    refreshAccessibleInterface(m_listWidget);
    m_listWidget->setViewMode(QListView::ListMode);
    m_listWidget->setDragEnabled(false);
    m_listWidget->setContextMenuPolicy(Qt::NoContextMenu);
    // Tab goes from title to title; the list itself has nothing to select.
    m_listWidget->setFocusPolicy(Qt::NoFocus);
    // Rows and list are sized for 28-pixel entries: the grid fixes the row height whatever the skin says, and
    // without a frame the viewport keeps the list's full height.
    m_listWidget->setGridSize(QSize(LumListItem::kWidth, LumListItem::kHeight));
    m_listWidget->setFrameShape(QFrame::NoFrame);

    m_listWidget->verticalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:vertical {width:0px;}"));
    m_listWidget->verticalScrollBar()->setVisible(false);
    m_listWidget->horizontalScrollBar()->setStyleSheet(QStringLiteral("QScrollBar:horizontal {height:0px;}"));
    m_listWidget->horizontalScrollBar()->setVisible(false);

    auto* moreRow = new QHBoxLayout;
    // Right to left puts the icon after the text.
    m_moreBtn = linkButton(LumTexts::kMore, 20, Qt::RightToLeft, "/images/more.png", page);
    moreRow->addWidget(m_moreBtn);
    moreRow->setSpacing(0);
    moreRow->setContentsMargins(0, 0, 0, 0);
    connect(m_moreBtn, SIGNAL(clicked()), this, SLOT(onMoreBtnClicked()), Qt::AutoConnection);

    column->setSpacing(10);
    column->addWidget(m_listWidget);
    column->addLayout(moreRow);
    column->addStretch(0);
    column->setContentsMargins(0, 0, 0, 0);
    page->setLayout(column);
    return page;
}

namespace {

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

QWidget* LumKnowledge::initEmptyWidget()
{
    QWidget* page = newPage(m_stackedWidget);
    QLabel* picture = pictureLabel(page);
    QLabel* lostText = pageTextLabel(LumTexts::kArticleLost, page);
    QLabel* refreshText = pageTextLabel(LumTexts::kClickToRefresh, page);

    auto* column = new QVBoxLayout;
    column->addWidget(picture, 1, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(lostText, 1, Qt::AlignHCenter);
    column->addWidget(refreshText, 1, Qt::AlignHCenter);
    column->addStretch(0);
    column->setSpacing(0);
    column->setContentsMargins(0, kPageTopMargin, 0, 0);

    page->setLayout(column);
    return page;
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
    refreshAccessibleInterface(entry->findChild<QPushButton*>(QStringLiteral("KnowledgeListItemBtn")));
}

void LumKnowledge::pageChange(int index)
{
    m_stackedWidget->setCurrentIndex(index);
    // The loading and the empty page say what happened in their first text; the list page speaks for itself.
    if (index != ListPage) {
        announcePageText(m_stackedWidget->currentWidget()->findChild<QLabel*>(QStringLiteral("KnowledgeLabel12")));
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
    pageChange(LoadingPage);
    d->postRequest();
    // Disabling the focused Change would hand the focus on to the next control, the customer-service button, which
    // the next Space or Enter would then open. The panel holds the focus in Change's place instead, where Tab and
    // Shift+Tab go on as from Change, and onRunFinished() gives it back.
    if (window()->focusWidget() == m_changeBtn) {
        setFocus(Qt::OtherFocusReason);
    }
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
        QWidget* entry = m_listWidget->itemWidget(m_listWidget->item(row))
                             ->findChild<QPushButton*>(QStringLiteral("KnowledgeListItemBtn"));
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
    pageChange(list.isEmpty() ? EmptyPage : ListPage);
    m_changeBtn->setEnabled(true);
    if (window()->focusWidget() == this) {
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
