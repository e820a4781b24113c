// The panel's widget tree, built once by setupUI(): the header, the three pages, the customer-service button and
// the Tab chain through them.
#include "lumknowledge.h"

#include "env/lumapppaths.h"
#include "env/lumskinpictures.h"
#include "env/lumtranslatorregistry.h"
#include "lumarticlelistfit.h"
#include "lumelidedlabel.h"
#include "lumheldfocus.h"
#include "lumlinkbutton.h"
#include "lumlistitem.h"
#include "lumobjectnames.h"
#include "lumpanelaccessibility.h"
#include "lumpanelmirror.h"
#include "lumpanelpage.h"
#include "lumservicebuttonroom.h"
#include "lumstatusannouncer.h"
#include "lumtabstop.h"
#include "lumtexts.h"
#include "service/lumknowledgelist.h"

#include <QtCore/QFileInfo>
#include <QtGui/QIcon>
#include <QtGui/QMovie>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

namespace {

constexpr int kListHeight = kPageSize * LumListItem::kHeight;
constexpr int kPictureSize = 118;
constexpr int kPageTopMargin = 106;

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
    button->setObjectName(LumObjectNames::kLinkButton);
    button->setCursor(Qt::PointingHandCursor);
    makeTabStop(button);
    button->setAccessibleName(button->text());
    return button;
}

QLabel* pictureLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(LumObjectNames::kPagePicture);
    label->setFixedSize(kPictureSize, kPictureSize);
    return label;
}

QLabel* pageTextLabel(const char* sourceText, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(LumObjectNames::kPageText);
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

} // namespace

void LumKnowledge::setupUI()
{
    auto* headerRow = new QHBoxLayout;

    // Each widget is made in the parent it is laid out in: moved there later, it would be styled again.
    auto* iconLabel = new QLabel(this);
    iconLabel->setFixedSize(14, 14);
    iconLabel->setObjectName(LumObjectNames::kHeaderIcon);

    auto* titleLabel = new LumElidedLabel(this);
    titleLabel->setFixedHeight(18);
    titleLabel->setFullText(text(LumTexts::kTitle));
    titleLabel->setObjectName(LumObjectNames::kHeaderTitle);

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

    auto* serviceButton = new QPushButton(this);
    serviceButton->setObjectName(LumObjectNames::kServiceButton);
    serviceButton->setFixedSize(LumServiceButtonRoom::kButtonGeometry.size());
    serviceButton->setGeometry(LumServiceButtonRoom::kButtonGeometry);
    serviceButton->setCursor(Qt::PointingHandCursor);
    makeTabStop(serviceButton);
    serviceButton->setAccessibleName(translateText(LumTexts::kAccessibilityContext, LumTexts::kCustomerService));
    connect(serviceButton, SIGNAL(clicked()), this, SLOT(onGuaranteeBtnClicked()), Qt::AutoConnection);

    // Made before the pages: the loading page's text labels it.
    new LumStatusAnnouncer(this, translateText(LumTexts::kAccessibilityContext, LumTexts::kPageArticles));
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
            movie->setPaused(page != LumPanelPage::Loading);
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
    serviceButton->raise();
    new LumServiceButtonRoom(this);

    // Reading order, whatever order the widgets were made in; onRunFinished() puts the titles after Change. A
    // window's focus chain is a ring, and setTabOrder() skips a move that the ring already has, passing over widgets
    // that take no focus. While the panel is still a window of its own, that would leave the customer-service
    // button, made first, in front of Change once the panel joins the host's window. For the moves the panel counts
    // as a stop itself, which pins Change right behind it.
    setFocusPolicy(Qt::TabFocus);
    setTabOrder(this, m_changeBtn);
    setTabOrder(m_changeBtn, m_moreBtn);
    setTabOrder(m_moreBtn, serviceButton);
    setFocusPolicy(Qt::NoFocus);
    installEventFilter(new LumHeldFocusKeys(this));
    new LumHeldFocusReturn(this);
    new LumArticleListFit(this, m_listWidget, m_moreBtn);
    new LumPanelMirror(this, m_changeBtn, m_moreBtn, m_moreBtn->icon());

    // The first request is already posted (see the constructor): only the loading page and Change are left.
    pageChange(LumPanelPage::Loading);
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
    // The loading text is what the status notification says as the page comes up. As the notification's label it is
    // not read again by a screen reader as part of the panel, which takes the focus from Change while it loads (Orca
    // reads a focused panel's texts of three words or more that label nothing).
    loadingText->setBuddy(findChild<LumStatusAnnouncer*>(QString(), Qt::FindDirectChildrenOnly));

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
    m_listWidget->setObjectName(LumObjectNames::kArticleList);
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
