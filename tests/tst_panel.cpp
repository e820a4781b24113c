// The panel as a user sees it: its widget tree and pages, the article entries, and the links it opens.
#include "accessibilityon.h"
#include "lumknowledge.h"
#include "lumknowledgeconfig.h"
#include "panel/lumlistitem.h"
#include "panelprobe.h"
#include "platformquirks.h"
#include "standinservice.h"
#include "testlog.h"

#include <QtCore/QJsonObject>
#include <QtGui/QAccessible>
#include <QtGui/QDesktopServices>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
// QShortcut is in QtWidgets in Qt 5 and in QtGui in Qt 6.
#include <QShortcut>
#include <QtWidgets/QToolTip>

#include <cmath>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kAnswerTimeoutMs = 10000;

bool layoutContains(const QLayout* layout, const QWidget* widget)
{
    for (int i = 0; layout && i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget || layoutContains(item->layout(), widget)) {
            return true;
        }
        if (item->widget() && layoutContains(item->widget()->layout(), widget)) {
            return true;
        }
    }
    return false;
}

QList<MSG_INFO> articles(int count, const QString& prefix = QStringLiteral("Article"))
{
    QList<MSG_INFO> list;
    for (int i = 0; i < count; ++i) {
        list.append(
            { QStringLiteral("%1 %2").arg(prefix).arg(i), QStringLiteral("https://help.example.com/a/%1").arg(i) });
    }
    return list;
}

// A picture in a colour that nothing else in a tool tip has: shown, it is seen in the tool tip's pixels.
QString writeBeacon(const QTemporaryDir& dir)
{
    QImage beacon(40, 40, QImage::Format_RGB32);
    beacon.fill(Qt::magenta);
    const QString path = dir.filePath(QStringLiteral("beacon.png"));
    return beacon.save(path) ? path : QString();
}

// The tool tip label Qt shows, once it is up.
QWidget* shownToolTip()
{
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (window->inherits("QTipLabel") && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

int beaconPixels(QWidget* tip)
{
    const QImage image = tip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixel(x, y) == QColor(Qt::magenta).rgb();
        }
    }
    return count;
}

#ifdef Q_OS_UNIX
// Opens a FIFO's writing end without blocking until a reader holds its other end: a reader that opened the FIFO
// (and would block the GUI thread reading it) is seen, and let go at once by the close.
class FifoWatch
{
public:
    explicit FifoWatch(const QString& path)
        : m_path(QFile::encodeName(path))
    { }
    bool create() const { return ::mkfifo(m_path.constData(), 0600) == 0; }
    bool openedByReader() const
    {
        const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        ::close(fd);
        return true;
    }

private:
    QByteArray m_path;
};
#endif

// One node of the accessibility tree as a screen reader walks it from the host's window.
struct AccessibleNode
{
    QAccessibleInterface* iface;
    int depth;
};

QList<AccessibleNode> accessibleTree(QAccessibleInterface* root, int depth = 0)
{
    QList<AccessibleNode> nodes { { root, depth } };
    for (int index = 0; index < root->childCount(); ++index) {
        if (QAccessibleInterface* child = root->child(index)) {
            nodes << accessibleTree(child, depth + 1);
        }
    }
    return nodes;
}

QStringList accessibleActions(QAccessibleInterface* iface)
{
    QAccessibleActionInterface* actions = iface->actionInterface();
    return actions ? actions->actionNames() : QStringList();
}

// The tree as text, one node a line, for a failure message (and for reading what a screen reader gets).
QString dumpTree(const QList<AccessibleNode>& nodes)
{
    QString dump;
    for (const AccessibleNode& node : nodes) {
        const QAccessible::State state = node.iface->state();
        dump += QStringLiteral("%1%2 \"%3\" [%4]%5%6\n")
                    .arg(QString(2 * node.depth, QLatin1Char(' ')), QString::number(int(node.iface->role()), 16),
                        node.iface->text(QAccessible::Name), accessibleActions(node.iface).join(QLatin1Char(',')),
                        state.invisible ? QStringLiteral(" invisible") : QString(),
                        state.focusable ? QStringLiteral(" focusable") : QString());
    }
    return dump;
}

// The name changes that reach a screen reader, by the label's text at that moment.
QStringList g_renamedLabels;
void recordAccessibleEvent(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::NameChanged) {
        if (const auto* label = qobject_cast<QLabel*>(event->object())) {
            g_renamedLabels << label->text();
        }
    }
}

// The columns of @p image that hold ink (anything clearly darker than the white panel), grouped into runs that
// are at least @p gap columns apart: a picture and a word each make one run.
QList<QPair<int, int>> inkRuns(const QImage& image, int gap)
{
    QList<QPair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = 0; y < image.height() && !ink; ++y) {
            ink = qGray(image.pixel(x, y)) < 200;
        }
        if (!ink) {
            continue;
        }
        if (!runs.isEmpty() && x - runs.last().second <= gap) {
            runs.last().second = x;
        } else {
            runs.append({ x, x });
        }
    }
    return runs;
}

// Whether the chevron in columns [left, right] of @p image points left: its leftmost ink is on its middle row.
bool pointsLeft(const QImage& image, int left, int right)
{
    int top = -1;
    int bottom = -1;
    QVector<int> leftmost(image.height(), right + 1);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = left; x <= right; ++x) {
            if (qGray(image.pixel(x, y)) < 200) {
                leftmost[y] = qMin(leftmost[y], x);
                top = top < 0 ? y : top;
                bottom = y;
            }
        }
    }
    return top >= 0 && leftmost.at((top + bottom) / 2) < qMin(leftmost.at(top), leftmost.at(bottom));
}

// WCAG 2.1 contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& colour) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QPalette hostPalette(const QColor& window, const QColor& text, const QColor& highlight, const QColor& highlightedText,
    const QColor& link)
{
    QPalette palette(window);
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        palette.setColor(role, text);
    }
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, window);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, highlightedText);
    palette.setColor(QPalette::Link, link);
    return palette;
}

// @p picture drawn over the panel's white at @p size device pixels: smoothly, or enlarged pixel by pixel.
QImage onWhite(const QImage& picture, const QSize& size, Qt::TransformationMode mode)
{
    QImage result(size, QImage::Format_RGB32);
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.drawImage(QRect(QPoint(), size), picture.scaled(size, Qt::IgnoreAspectRatio, mode));
    return result;
}

// The mean difference per channel between @p expected and the best-placed same-sized part of @p shot (within a
// few device pixels of @p at), 0 to 255.
double bestDifference(const QImage& shot, const QImage& expected, QPoint at)
{
    double best = 255;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            const QRect area(at + QPoint(dx, dy), expected.size());
            if (!shot.rect().contains(area)) {
                continue;
            }
            double sum = 0;
            for (int y = 0; y < expected.height(); ++y) {
                for (int x = 0; x < expected.width(); ++x) {
                    const QRgb a = shot.pixel(area.x() + x, area.y() + y);
                    const QRgb b = expected.pixel(x, y);
                    sum += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
                }
            }
            best = qMin(best, sum / (3.0 * expected.width() * expected.height()));
        }
    }
    return best;
}

} // namespace

class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

// The host window as a dialog, the strictest host for keys: an Enter that reaches it presses its default button.
// It notes every key that reaches it and every press of that button.
class HostDialog : public QDialog
{
public:
    QList<int> keys;
    int defaultPresses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        keys.append(event->key());
        QDialog::keyPressEvent(event);
    }
};

class TestPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    // First: it needs the process's first panel, the one that installs the translations.
    void rightToLeftHost_data();
    void rightToLeftHost();
    void treeAfterConstruction();
    void customerServiceButtonStaysPut();
    void customerServiceTakesItsClicks();
    void minimumSizeHoldsCustomerService_data();
    void minimumSizeHoldsCustomerService();
    void longListReachableByKeyboard_data();
    void longListReachableByKeyboard();
    void listHeight_data();
    void listHeight();
    void titles_data();
    void titles();
    void sameTitleOwnLink();
    void secondResultReplacesEntries_data();
    void secondResultReplacesEntries();
    void emptyResultKeepsEntriesHidden();
    void serviceLinks_data();
    void serviceLinks();
    void chatPageOpens();
    void tabOrder_data();
    void tabOrder();
    void onlyControlsTakeFocus();
    void clickLeavesHostFocus_data();
    void clickLeavesHostFocus();
    void keyActivates_data();
    void keyActivates();
    void changeByKeyKeepsFocusInPanel_data();
    void changeByKeyKeepsFocusInPanel();
    void markupTitleLoadsNothing_data();
    void markupTitleLoadsNothing();
    void ampersandIsNoMnemonic();
    void cutTitleShownOnFocus();
    void crispAtEveryScale();
    void highContrastPalette_data();
    void highContrastPalette();
    void accessibilityTree();
    void pageChangesAnnounced();

private:
    /// A shown panel that has had its first answer, ready to be fed results.
    void makeAnsweredPanel();
    /// The same, in an active host dialog between two of its fields: the panel as a keyboard user meets it.
    /// Where the panel stands in its host window's focus chain, which is the order the host made its widgets in.
    enum class Placement
    {
        First,
        Middle,
        Last
    };
    void makeHostedPanel(bool madeInHost = true, Placement placement = Placement::Middle);
    void feed(const QList<MSG_INFO>& list, const QString& moreUrl = QString());
    /// What has the keyboard focus, by the name a user would give it ("Change", "title 0", "host after", ...).
    QString focusName() const;
    /// Tabs from the host's field before the panel until @p name has the focus; false when Tab never gets there.
    bool tabTo(const QString& name);

    StandinService m_service;
    UrlRecorder m_recorder;
    std::unique_ptr<HostDialog> m_host;
    QLineEdit* m_before = nullptr;
    QLineEdit* m_after = nullptr;
    QPushButton* m_ok = nullptr;
    std::unique_ptr<LumKnowledge> m_panel;
};

void TestPanel::initTestCase()
{
    ignoreOffscreenSizeHintWarnings();
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    for (const char* scheme : { "https", "http", "file", "javascript", "mailto" }) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "open");
    }
}

void TestPanel::cleanupTestCase()
{
    for (const char* scheme : { "https", "http", "file", "javascript", "mailto" }) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

void TestPanel::init()
{
    QVERIFY(m_service.clear());
    m_recorder.urls.clear();
}

void TestPanel::cleanup()
{
    m_panel.reset();
    m_host.reset();
    m_before = m_after = nullptr;
    m_ok = nullptr;
}

void TestPanel::makeAnsweredPanel()
{
    m_panel = std::make_unique<LumKnowledge>(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
    m_panel->resize(182, 620);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    PanelProbe probe(m_panel.get());
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
}

void TestPanel::makeHostedPanel(bool madeInHost, Placement placement)
{
    m_host = std::make_unique<HostDialog>();
    auto* layout = new QVBoxLayout(m_host.get());
    HostDialog* host = m_host.get();
    const auto addOk = [this, layout, host] {
        m_ok = new QPushButton(QStringLiteral("OK"), host);
        m_ok->setDefault(true);
        connect(m_ok, &QPushButton::clicked, host, [host] { ++host->defaultPresses; });
        layout->addWidget(m_ok);
    };
    if (placement != Placement::First) {
        m_before = new QLineEdit(host);
        layout->addWidget(m_before);
    }
    if (placement == Placement::Last) {
        addOk();
    }
    // A host may also make the panel first and hand it to its layout, which moves it into the host's window.
    m_panel = std::make_unique<LumKnowledge>(madeInHost ? host : nullptr, QStringLiteral("en"), QStringLiteral("dev"),
        QString(), QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
    m_panel->setFixedHeight(620);
    layout->addWidget(m_panel.get());
    if (placement != Placement::Last) {
        // Made after the panel, as a host adds its widgets: the titles, made later still, must not come after it.
        m_after = new QLineEdit(host);
        layout->addWidget(m_after);
        addOk();
    }
    m_host->show();
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    PanelProbe probe(m_panel.get());
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
}

QString TestPanel::focusName() const
{
    const QWidget* focus = QApplication::focusWidget();
    const PanelProbe probe(m_panel.get());
    if (!focus) {
        return QStringLiteral("nothing");
    }
    if (focus == m_before || focus == m_after) {
        return focus == m_before ? QStringLiteral("host before") : QStringLiteral("host after");
    }
    if (focus == m_ok) {
        return QStringLiteral("host OK");
    }
    if (focus == m_panel.get()) {
        return QStringLiteral("panel");
    }
    if (focus == probe.changeButton() || focus == probe.moreButton()) {
        return focus == probe.changeButton() ? QStringLiteral("Change") : QStringLiteral("More");
    }
    if (focus == probe.guaranteeButton()) {
        return QStringLiteral("customer service");
    }
    for (int row = 0; row < probe.list()->count(); ++row) {
        if (focus == probe.entryButton(row)) {
            return QStringLiteral("title %1").arg(row);
        }
    }
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(focus->metaObject()->className()), focus->objectName());
}

bool TestPanel::tabTo(const QString& name)
{
    m_before->setFocus(Qt::TabFocusReason);
    // More presses than the panel has stops: a name Tab never reaches ends the loop in the host.
    for (int presses = 0; presses < 20 && focusName() != name; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return focusName() == name;
}

void TestPanel::feed(const QList<MSG_INFO>& list, const QString& moreUrl)
{
    QVariant var;
    var.setValue(list);
    QVERIFY(QMetaObject::invokeMethod(m_panel.get(), "onRunFinished", Q_ARG(QVariant, var), Q_ARG(QString, moreUrl)));
}

void TestPanel::rightToLeftHost_data()
{
    QTest::addColumn<int>("direction");
    QTest::newRow("right to left") << int(Qt::RightToLeft);
    QTest::newRow("left to right") << int(Qt::LeftToRight);
}

void TestPanel::rightToLeftHost()
{
    QFETCH(int, direction);
    const auto hostDirection = Qt::LayoutDirection(direction);
    const bool rightToLeft = hostDirection == Qt::RightToLeft;

    QApplication::setLayoutDirection(hostDirection);
    const auto restore = qScopeGuard([] { QApplication::setLayoutDirection(Qt::LeftToRight); });
    makeHostedPanel();
    // Making the panels, the first of them with its translations, left the host as it was.
    QCOMPARE(QApplication::layoutDirection(), hostDirection);
    QCOMPARE(m_host->layoutDirection(), hostDirection);
    QCOMPARE(m_panel->layoutDirection(), hostDirection);

    const QString arabic = QStringLiteral("طباعة فاتورة");
    // The rows of an earlier page, with the two scripts the other way round, show this one.
    feed({ { QStringLiteral("Print an invoice"), QStringLiteral("https://help.example.com/en") },
        { arabic, QStringLiteral("https://help.example.com/ar") } });
    feed({ { arabic, QStringLiteral("https://help.example.com/ar") },
        { QStringLiteral("Print an invoice"), QStringLiteral("https://help.example.com/en") } });
    PanelProbe probe(m_panel.get());
    QTRY_VERIFY(probe.moreButton()->isVisible());
    QTest::qWait(0);

    // More's arrow stands beside its text, after it in the reading direction, and points on.
    QPushButton* more = probe.moreButton();
    const QImage moreImage = m_panel->grab(QRect(more->mapTo(m_panel.get(), QPoint()), more->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
    const auto runs = inkRuns(moreImage, 3);
    QVERIFY2(runs.size() == 2, qPrintable(QString::number(runs.size())));
    const auto arrow = rightToLeft ? runs.first() : runs.last();
    const auto word = rightToLeft ? runs.last() : runs.first();
    QVERIFY2(qAbs((rightToLeft ? word.first - arrow.second : arrow.first - word.second)) <= 12,
        qPrintable(QStringLiteral("%1-%2 %3-%4").arg(word.first).arg(word.second).arg(arrow.first).arg(arrow.second)));
    QCOMPARE(pointsLeft(moreImage, arrow.first, arrow.second), rightToLeft);

    // Change's icon leads its text.
    QPushButton* change = probe.changeButton();
    const QImage changeImage = m_panel->grab(QRect(change->mapTo(m_panel.get(), QPoint()), change->size()))
                                   .toImage()
                                   .convertToFormat(QImage::Format_RGB32);
    const auto changeRuns = inkRuns(changeImage, 2);
    QVERIFY(changeRuns.size() >= 2);
    const auto icon = rightToLeft ? changeRuns.last() : changeRuns.first();
    QVERIFY2(icon.second - icon.first < 14, qPrintable(QString::number(icon.second - icon.first)));

    // Each title stands by its own script: the Arabic one at the right, the English one at the left.
    for (int row = 0; row < 2; ++row) {
        QPushButton* title = probe.entryButton(row);
        const QImage image = m_panel->grab(QRect(title->mapTo(m_panel.get(), QPoint()), title->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        const auto ink = inkRuns(image, image.width());
        QVERIFY(!ink.isEmpty());
        if (row == 0) {
            QVERIFY2(ink.first().second >= image.width() - 6 && ink.first().first > image.width() / 2,
                qPrintable(QStringLiteral("%1-%2").arg(ink.first().first).arg(ink.first().second)));
        } else {
            QVERIFY2(ink.first().first <= 4, qPrintable(QString::number(ink.first().first)));
        }
    }
}

void TestPanel::treeAfterConstruction()
{
    QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
    LumKnowledge panel(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(), QStringLiteral("CN.NORR.GROUP"),
        QStringLiteral("erp"), QStringLiteral("app"));
    PanelProbe probe(&panel);

    QCOMPARE(panel.objectName(), QStringLiteral("KnowledgeWidget"));
    QCOMPARE(panel.minimumWidth(), 182);
    QCOMPARE(panel.maximumWidth(), 182);
    QCOMPARE(probe.stack()->count(), 3);
    QCOMPARE(probe.page(), 0);
    QVERIFY(!probe.changeButton()->isEnabled());
    QVERIFY(probe.stack()->widget(1)->isAncestorOf(probe.list()));
    QCOMPARE(probe.list()->size(), QSize(180, 336));
    QCOMPARE(probe.list()->count(), 0);

    QCOMPARE(panel.findChildren<QPushButton*>(QStringLiteral("KnowledgeChangeBtn")).size(), 2);
    QCOMPARE(panel.findChildren<QLabel*>(QStringLiteral("KnowledgeImageLabel")).size(), 2);
    QCOMPARE(panel.findChildren<QLabel*>(QStringLiteral("KnowledgeLabel12")).size(), 3);
    QCOMPARE(panel.findChildren<QLabel*>(QStringLiteral("KnowledgeChangeLabel")).size(), 1);

    QCOMPARE(probe.changeButton()->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(probe.moreButton()->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!probe.changeButton()->icon().isNull());
    QVERIFY(!probe.moreButton()->icon().isNull());
    for (QPushButton* button : panel.findChildren<QPushButton*>()) {
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
    }

    QCOMPARE(probe.titleLabel()->text(), QStringLiteral("Knowledge Base"));
    QCOMPARE(probe.changeButton()->accessibleName(), QStringLiteral("Change"));
    QCOMPARE(probe.moreButton()->accessibleName(), QStringLiteral("More"));
    QCOMPARE(probe.guaranteeButton()->accessibleName(), QStringLiteral("Customer service"));

    // The request is on its way, the animation runs.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.requests().size(), 1, kAnswerTimeoutMs);
    QCOMPARE(panel.findChild<QMovie*>()->state(), QMovie::Running);
}

void TestPanel::customerServiceButtonStaysPut()
{
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    QPushButton* button = probe.guaranteeButton();
    QCOMPARE(button->parentWidget(), m_panel.get());
    QVERIFY(!layoutContains(m_panel->layout(), button));

    const QRect expected(118, 406, 74, 74);
    QCOMPARE(button->geometry(), expected);
    feed({});
    QCOMPARE(probe.page(), 2);
    QCOMPARE(button->geometry(), expected);
    feed(articles(15));
    QCOMPARE(probe.page(), 1);
    m_panel->resize(182, 900);
    QTRY_COMPARE(m_panel->height(), 900);
    QCOMPARE(button->geometry(), expected);
    probe.changeButton()->click();
    QCOMPARE(probe.page(), 0);
    QCOMPARE(button->geometry(), expected);
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
}

void TestPanel::customerServiceTakesItsClicks()
{
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    feed(articles(15), QStringLiteral("https://help.example.com/more"));
    QTRY_COMPARE(probe.moreButton()->geometry().top(), probe.list()->geometry().bottom() + 1 + 10);
    const QRect badge = probe.guaranteeButton()->geometry();
    QCOMPARE(badge, QRect(118, 406, 74, 74));

    // Clicked where the panel draws it, over the last rows and More: its centre and near its bottom.
    const auto clickPanelAt = [this](QPoint point) {
        QWidget* target = m_panel->childAt(point);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(m_panel.get(), point));
    };
    for (const QPoint point : { QPoint(150, 443), QPoint(150, 470) }) {
        m_recorder.urls.clear();
        clickPanelAt(point);
        QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral(LUM_CHAT_URL)) }));
    }
    // A row it covers still opens left of it.
    const QPoint row14 = probe.entryButton(14)->mapTo(m_panel.get(), QPoint(40, 14));
    QVERIFY(row14.y() >= badge.top());
    m_recorder.urls.clear();
    clickPanelAt(row14);
    QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral("https://help.example.com/a/14")) }));
}

void TestPanel::minimumSizeHoldsCustomerService_data()
{
    QTest::addColumn<int>("titles");
    QTest::newRow("new, not yet shown") << -2;
    QTest::newRow("loading") << -1;
    QTest::newRow("one title") << 1;
    QTest::newRow("a full page") << 12;
    QTest::newRow("15 titles") << 15;
    QTest::newRow("empty page") << 0;
}

void TestPanel::minimumSizeHoldsCustomerService()
{
    QFETCH(int, titles);

    if (titles == -2) {
        // What a host's layout asks of the panel it has just made, before any event.
        LumKnowledge panel(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(),
            QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
        QVERIFY2(
            panel.minimumSizeHint().height() >= 480, qPrintable(QString::number(panel.minimumSizeHint().height())));
        return;
    }
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    if (titles >= 0) {
        feed(articles(titles));
    } else {
        QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
        probe.changeButton()->click();
    }
    // Once the pages have laid themselves out again.
    QTest::qWait(0);
    QTRY_VERIFY2(
        m_panel->minimumSizeHint().height() >= 480, qPrintable(QString::number(m_panel->minimumSizeHint().height())));
    // At that size every control is inside the panel. Resized again until it holds: a window's minimum size follows
    // its layout only once the layout has been activated, and a resize below a minimum that is out of date is cut.
    const auto fitsItsHint = [this] {
        m_panel->resize(182, m_panel->minimumSizeHint().height());
        return m_panel->height() == m_panel->minimumSizeHint().height();
    };
    QTRY_VERIFY(fitsItsHint());
    QVERIFY(m_panel->rect().contains(probe.guaranteeButton()->geometry().adjusted(0, 0, -10, 0)));
    if (titles > 0) {
        QTRY_VERIFY(m_panel->rect().contains(
            QRect(probe.moreButton()->mapTo(m_panel.get(), QPoint()), probe.moreButton()->size())));
    }
}

void TestPanel::longListReachableByKeyboard_data()
{
    QTest::addColumn<int>("titles");
    QTest::newRow("15 records") << 15;
    QTest::newRow("50 records") << 50;
}

void TestPanel::longListReachableByKeyboard()
{
    QFETCH(int, titles);

    makeHostedPanel();
    feed(articles(titles));
    PanelProbe probe(m_panel.get());
    QVERIFY2(tabTo(QStringLiteral("Change")), qPrintable(focusName()));
    const QRect panelRect = m_panel->rect();
    for (int row = 0; row < titles; ++row) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("title %1").arg(row));
        QPushButton* title = probe.entryButton(row);
        // Whole inside the panel and inside the list's view, where it is drawn.
        const QRect inPanel(title->mapTo(m_panel.get(), QPoint()), title->size());
        QVERIFY2(panelRect.contains(inPanel), qPrintable(QStringLiteral("row %1 at y %2").arg(row).arg(inPanel.y())));
        const QRect inView(title->mapTo(probe.list()->viewport(), QPoint()), title->size());
        QVERIFY2(probe.list()->viewport()->rect().contains(inView), qPrintable(QString::number(row)));
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("More"));
    QVERIFY(panelRect.contains(QRect(probe.moreButton()->mapTo(m_panel.get(), QPoint()), probe.moreButton()->size())));
    QVERIFY(!probe.list()->verticalScrollBar()->isVisible());
}

void TestPanel::listHeight_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("1 record") << 1;
    QTest::newRow("12 records") << 12;
    QTest::newRow("15 records") << 15;
}

void TestPanel::listHeight()
{
    QFETCH(int, count);

    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    m_panel->resize(182, 700);
    feed(articles(count));
    QCOMPARE(probe.page(), 1);
    QListWidget* list = probe.list();
    QCOMPARE(list->height(), 28 * count);
    QCOMPARE(list->count(), count);

    QTRY_COMPARE(list->geometry().height(), 28 * count);
    for (int row = 0; row < count; ++row) {
        const QRect rect = list->visualItemRect(list->item(row));
        QCOMPARE(rect.top(), 28 * row);
        QCOMPARE(rect.height(), 28);
        QCOMPARE(probe.entryButton(row)->size(), QSize(180, 28));
    }
    // More sits 10 pixels below the last entry, once the page has laid itself out again.
    QTRY_COMPARE(probe.moreButton()->geometry().top(), list->geometry().bottom() + 1 + 10);
    QVERIFY(!list->verticalScrollBar()->isVisible());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
}

void TestPanel::titles_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("elided");

    QTest::newRow("short title shown whole") << QStringLiteral("Print an invoice") << false;
    QTest::newRow("long title elided") << QStringLiteral(
        "How to reconnect the label printer after a driver update on a shared workstation")
                                       << true;
    QTest::newRow("long Chinese title elided")
        << QStringLiteral("如何在共享工作站上更新驱动程序后重新连接标签打印机并恢复默认设置") << true;
    QTest::newRow("empty title") << QString() << false;
}

void TestPanel::titles()
{
    QFETCH(QString, title);
    QFETCH(bool, elided);

    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    feed({ { title, QStringLiteral("https://help.example.com/t") } });
    QPushButton* button = probe.entryButton(0);
    QVERIFY(button);
    // The tool tip reads as the title itself, whatever Qt would take for markup in it.
    QTextDocument tip;
    tip.setHtml(button->toolTip());
    QCOMPARE(tip.toPlainText(), title);
    QCOMPARE(button->accessibleName(), title);
    const QFontMetrics metrics(button->font());
    QVERIFY2(metrics.horizontalAdvance(button->text()) <= 180, qPrintable(button->text()));
    if (elided) {
        QVERIFY(button->text() != title);
        QVERIFY2(button->text().endsWith(QChar(0x2026)), qPrintable(button->text()));
        QVERIFY(title.startsWith(button->text().chopped(1)));
        // Elided with the font the row shows: the text uses nearly all of the row.
        QVERIFY2(metrics.horizontalAdvance(button->text()) > 150, qPrintable(button->text()));
    } else {
        QCOMPARE(button->text(), title);
    }
}

void TestPanel::sameTitleOwnLink()
{
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    feed({ { QStringLiteral("Reset your password"), QStringLiteral("https://help.example.com/a/1") },
        { QStringLiteral("Reset your password"), QStringLiteral("https://help.example.com/a/2") } });
    QTest::mouseClick(probe.entryButton(1), Qt::LeftButton);
    QTest::mouseClick(probe.entryButton(0), Qt::LeftButton);
    QCOMPARE(m_recorder.urls,
        (QList<QUrl> { QUrl(QStringLiteral("https://help.example.com/a/2")),
            QUrl(QStringLiteral("https://help.example.com/a/1")) }));
    QCOMPARE(probe.page(), 1);
}

void TestPanel::secondResultReplacesEntries_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::newRow("fewer rows") << 12 << 3;
    QTest::newRow("as many rows") << 5 << 5;
    QTest::newRow("more rows") << 3 << 12;
    QTest::newRow("a long list scrolled down, then another") << 40 << 30;
}

void TestPanel::secondResultReplacesEntries()
{
    QFETCH(int, first);
    QFETCH(int, second);

    makeHostedPanel();
    PanelProbe probe(m_panel.get());
    QList<MSG_INFO> firstPage = articles(first, QStringLiteral("First"));
    firstPage[0].title
        = QStringLiteral("How to reconnect the label printer after a driver update on a shared workstation");
    feed(firstPage);
    QTRY_VERIFY(probe.entryButton(first - 1)->isVisible());
    probe.entryButton(first - 1)->setFocus(Qt::TabFocusReason);
    QCOMPARE(probe.list()->verticalScrollBar()->value() > 0, first > 12);
    QList<MSG_INFO> secondPage;
    for (int row = 0; row < second; ++row) {
        secondPage.append(
            { QStringLiteral("Second %1").arg(row), QStringLiteral("https://help.example.com/b/%1").arg(row) });
    }
    feed(secondPage);

    QCOMPARE(probe.list()->count(), second);
    QCOMPARE(probe.list()->verticalScrollBar()->value(), 0);
    for (int row = 0; row < second; ++row) {
        QPushButton* button = probe.entryButton(row);
        const QString title = QStringLiteral("Second %1").arg(row);
        QCOMPARE(button->text(), title);
        QCOMPARE(button->accessibleName(), title);
        QTextDocument tip;
        tip.setHtml(button->toolTip());
        QCOMPARE(tip.toPlainText(), title);
    }
    // Every row opens its new article, and Tab walks them in order after Change.
    m_recorder.urls.clear();
    QTest::mouseClick(probe.entryButton(0), Qt::LeftButton);
    QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral("https://help.example.com/b/0")) }));
    QWidget* next = probe.changeButton()->nextInFocusChain();
    for (int row = 0; row < second; ++row) {
        while (next->focusPolicy() == Qt::NoFocus) {
            next = next->nextInFocusChain();
        }
        QCOMPARE(next, probe.entryButton(row));
        next = next->nextInFocusChain();
    }
    // The list hands the entries of removed rows to the event loop for deletion.
    QTRY_COMPARE(probe.panel->findChildren<LumListItem*>().size(), second);
}

void TestPanel::emptyResultKeepsEntriesHidden()
{
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    feed(articles(4), QStringLiteral("https://help.example.com/more"));
    probe.moreButton()->click();
    QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral("https://help.example.com/more")) }));

    feed({});
    QCOMPARE(probe.page(), 2);
    QVERIFY(probe.changeButton()->isEnabled());
    QCOMPARE(probe.list()->count(), 4);
    QCOMPARE(probe.list()->height(), 4 * 28);

    // The empty result replaced the see-more link too: More opens nothing now.
    LogCapture log;
    feed(articles(2));
    probe.moreButton()->click();
    QCOMPARE(m_recorder.urls.size(), 1);
    QCOMPARE(log.matching(QStringLiteral("only http and https links are opened")).size(), 1);
}

void TestPanel::serviceLinks_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https") << QStringLiteral("https://help.example.com/a/1?lang=en") << true;
    QTest::newRow("http") << QStringLiteral("http://help.example.com/a/1") << true;
    QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://help.example.com/a/1") << true;
    QTest::newRow("file") << QStringLiteral("file:///C:/Windows/System32/calc.exe") << false;
    QTest::newRow("UNC path") << QStringLiteral("\\\\server\\share\\setup.exe") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("mailto") << QStringLiteral("mailto:someone@example.com") << false;
    QTest::newRow("relative") << QStringLiteral("/a/1") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestPanel::serviceLinks()
{
    QFETCH(QString, link);
    QFETCH(bool, opened);

    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    feed({ { QStringLiteral("Entry"), link } }, link);

    LogCapture log;
    probe.entryButton(0)->click();
    probe.moreButton()->click();
    const QList<QUrl> expected = opened ? QList<QUrl> { QUrl(link), QUrl(link) } : QList<QUrl>();
    QCOMPARE(m_recorder.urls, expected);
    const auto refusals = log.matching(QStringLiteral("only http and https links are opened"));
    QCOMPARE(refusals.size(), opened ? 0 : 2);
    for (const LogCapture::Line& line : refusals) {
        QCOMPARE(line.type, QtWarningMsg);
    }
}

void TestPanel::chatPageOpens()
{
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    QTest::mouseClick(probe.guaranteeButton(), Qt::LeftButton);
    QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(QStringLiteral(LUM_CHAT_URL)) }));
    QCOMPARE(m_recorder.urls.first().path(), QStringLiteral("/bot"));
    QCOMPARE(probe.page(), 1);
}

void TestPanel::tabOrder_data()
{
    QTest::addColumn<int>("placement");
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("titles");
    QTest::addColumn<bool>("madeInHost");

    const struct
    {
        const char* name;
        Placement placement;
    } placements[] = {
        { "panel first", Placement::First },
        { "panel in the middle", Placement::Middle },
        { "panel last", Placement::Last },
    };
    const struct
    {
        const char* name;
        int titles;
    } pages[] = { { "three titles", 3 }, { "a full page", 12 }, { "empty page", 0 }, { "loading page", -1 } };
    for (const auto& placement : placements) {
        for (const auto& page : pages) {
            QTest::addRow("%s, %s", placement.name, page.name)
                << int(placement.placement) << QString::fromLatin1(page.name) << page.titles << true;
        }
    }
    QTest::newRow("panel in the middle, three titles, panel made before it joins the host")
        << int(Placement::Middle) << QStringLiteral("three titles") << 3 << false;
    QTest::newRow("panel first, three titles, panel made before it joins the host")
        << int(Placement::First) << QStringLiteral("three titles") << 3 << false;
}

void TestPanel::tabOrder()
{
    QFETCH(int, placement);
    QFETCH(int, titles);
    QFETCH(bool, madeInHost);

    makeHostedPanel(madeInHost, Placement(placement));
    PanelProbe probe(m_panel.get());
    QStringList panelStops;
    if (titles < 0) {
        // Change waits for an answer that does not come: the page has no control but customer service.
        QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
        probe.changeButton()->click();
        QCOMPARE(probe.page(), 0);
    } else {
        feed(articles(titles));
        panelStops << QStringLiteral("Change");
        for (int row = 0; row < titles; ++row) {
            panelStops << QStringLiteral("title %1").arg(row);
        }
        if (titles > 0) {
            panelStops << QStringLiteral("More");
        }
    }
    panelStops << QStringLiteral("customer service");

    // The whole window's ring, in the order the host made its widgets.
    QStringList ring;
    switch (Placement(placement)) {
    case Placement::First:
        ring << panelStops << QStringLiteral("host after") << QStringLiteral("host OK");
        break;
    case Placement::Middle:
        ring << QStringLiteral("host before") << panelStops << QStringLiteral("host after")
             << QStringLiteral("host OK");
        break;
    case Placement::Last:
        ring << QStringLiteral("host before") << QStringLiteral("host OK") << panelStops;
        break;
    }
    QWidget* start = m_before ? static_cast<QWidget*>(m_before) : m_after;
    start->setFocus(Qt::TabFocusReason);
    const QString startName = focusName();
    const int startIndex = ring.indexOf(startName);
    QVERIFY2(startIndex >= 0, qPrintable(startName));

    // Two laps each way: a chain that is not one ring shows only on the second lap.
    QStringList expected;
    QStringList forward;
    for (int press = 1; press <= 2 * ring.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focusName();
        expected << ring.at((startIndex + press) % ring.size());
    }
    QCOMPARE(forward, expected);

    expected.clear();
    QStringList backward;
    for (int press = 1; press <= 2 * ring.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        backward << focusName();
        expected << ring.at(((startIndex - press) % ring.size() + ring.size()) % ring.size());
    }
    QCOMPARE(backward, expected);
}

void TestPanel::onlyControlsTakeFocus()
{
    makeHostedPanel();
    feed(articles(3));
    PanelProbe probe(m_panel.get());
    // The entries of the first answer's rows go with the event loop.
    QTRY_COMPARE(m_panel->findChildren<LumListItem*>().size(), 3);

    QStringList takingFocus;
    for (QWidget* widget : m_panel->findChildren<QWidget*>()) {
        if (widget->focusPolicy() != Qt::NoFocus) {
            QCOMPARE(widget->focusPolicy(), Qt::TabFocus);
            widget->setFocus(Qt::OtherFocusReason);
            takingFocus << focusName();
        }
    }
    takingFocus.sort();
    QCOMPARE(takingFocus,
        (QStringList { QStringLiteral("Change"), QStringLiteral("More"), QStringLiteral("customer service"),
            QStringLiteral("title 0"), QStringLiteral("title 1"), QStringLiteral("title 2") }));
    QCOMPARE(m_panel->focusPolicy(), Qt::NoFocus);
}

void TestPanel::clickLeavesHostFocus_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("Change") << QStringLiteral("Change");
    QTest::newRow("title") << QStringLiteral("title 1");
    QTest::newRow("More") << QStringLiteral("More");
    QTest::newRow("customer service") << QStringLiteral("customer service");
}

void TestPanel::clickLeavesHostFocus()
{
    QFETCH(QString, control);

    makeHostedPanel();
    feed(articles(3), QStringLiteral("https://help.example.com/more"));
    // Found the way a user finds it, then clicked from the host's field: the click works, the field keeps the focus.
    QVERIFY2(tabTo(control), qPrintable(focusName()));
    QWidget* target = QApplication::focusWidget();
    m_before->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(target, Qt::LeftButton);
    QCOMPARE(focusName(), QStringLiteral("host before"));
    const bool opensLink = control != QLatin1String("Change");
    QCOMPARE(m_recorder.urls.size(), opensLink ? 1 : 0);
    QCOMPARE(PanelProbe(m_panel.get()).page(), opensLink ? 1 : 0);
}

void TestPanel::keyActivates_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("url");

    const struct
    {
        const char* name;
        int key;
        int modifiers;
    } keys[] = {
        { "Space", Qt::Key_Space, Qt::NoModifier },
        { "Return", Qt::Key_Return, Qt::NoModifier },
        { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier },
    };
    const struct
    {
        const char* control;
        const char* url;
    } controls[] = {
        { "title 0", "https://help.example.com/a/0" },
        { "title 2", "https://help.example.com/a/2" },
        { "More", "https://help.example.com/more" },
        { "customer service", LUM_CHAT_URL },
        { "Change", "" },
    };
    for (const auto& control : controls) {
        for (const auto& key : keys) {
            QTest::addRow("%s on %s", key.name, control.control)
                << QString::fromLatin1(control.control) << key.key << key.modifiers << QString::fromLatin1(control.url);
        }
    }
}

void TestPanel::keyActivates()
{
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, url);

    makeHostedPanel();
    feed(articles(3), QStringLiteral("https://help.example.com/more"));
    const int requestsBefore = m_service.requests().size();
    QVERIFY2(tabTo(control), qPrintable(focusName()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    PanelProbe probe(m_panel.get());
    if (url.isEmpty()) {
        // Change: the next page is on its way.
        QCOMPARE(probe.page(), 0);
        QVERIFY(!probe.changeButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(m_service.requests().size(), requestsBefore + 1, kAnswerTimeoutMs);
        QVERIFY(m_recorder.urls.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
    } else {
        QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(url) }));
        QCOMPARE(probe.page(), 1);
        QCOMPARE(focusName(), control);
    }
}

void TestPanel::changeByKeyKeepsFocusInPanel_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("whileLoading");
    QTest::addColumn<QString>("afterAnswer");

    QTest::newRow("no key: back on Change") << 0 << 0 << QStringLiteral("panel") << QStringLiteral("Change");
    QTest::newRow("Space again does nothing")
        << int(Qt::Key_Space) << 0 << QStringLiteral("panel") << QStringLiteral("Change");
    QTest::newRow("Return again does nothing")
        << int(Qt::Key_Return) << 0 << QStringLiteral("panel") << QStringLiteral("Change");
    QTest::newRow("Tab goes on from Change")
        << int(Qt::Key_Tab) << 0 << QStringLiteral("customer service") << QStringLiteral("customer service");
    QTest::newRow("Shift+Tab goes back from Change")
        << int(Qt::Key_Tab) << int(Qt::ShiftModifier) << QStringLiteral("host before") << QStringLiteral("host before");
}

void TestPanel::changeByKeyKeepsFocusInPanel()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, whileLoading);
    QFETCH(QString, afterAnswer);

    makeHostedPanel();
    feed(articles(3));
    // The answer comes through the event loop, which nothing below runs until the wait for it: every key meets
    // the loading page.
    PanelProbe probe(m_panel.get());
    QVERIFY2(tabTo(QStringLiteral("Change")), qPrintable(focusName()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(probe.page(), 0);
    QVERIFY(!probe.changeButton()->isEnabled());
    // Held by the panel in Change's place: not lost, not in the host, not on the customer-service button.
    QCOMPARE(focusName(), QStringLiteral("panel"));
    // And seen there: a ring in the highlight colour around Change.
    const QImage held = m_panel->grab(probe.changeButton()->geometry()).toImage();
    const QRgb ring = m_panel->palette().color(QPalette::Highlight).rgb();
    int ringPixels = 0;
    for (int x = 0; x < held.width(); ++x) {
        ringPixels += held.pixel(x, 0) == ring;
        ringPixels += held.pixel(x, held.height() - 1) == ring;
    }
    QVERIFY2(ringPixels > held.width(), qPrintable(QString::number(ringPixels)));

    if (key != 0) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(focusName(), whileLoading);
    // A second Space or Enter went nowhere: not to the host, not to its default button. (Shift, pressed on its own
    // before Tab, may reach the host, as it does from any control that has no use for it.)
    for (int activating : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter }) {
        QVERIFY(!m_host->keys.contains(activating));
    }
    QCOMPARE(m_host->defaultPresses, 0);
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
    QCOMPARE(probe.page(), 1);
    QCOMPARE(focusName(), afterAnswer);
    QVERIFY(m_recorder.urls.isEmpty());
    QCOMPARE(m_service.requests().size(), 2);
    if (afterAnswer == QLatin1String("Change")) {
        // The new page's titles follow Change, not the ones it replaced.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("title 0"));
        QCOMPARE(probe.entryButton(0)->isVisible(), true);
    }
}

void TestPanel::markupTitleLoadsNothing_data()
{
    QTest::addColumn<QString>("markup");

    // %1 is the picture's path; on Windows a path like \\server\share\x.png would reach out to that server.
    QTest::newRow("img element") << QStringLiteral("<img src=\"%1\">");
    QTest::newRow("img with a file URL") << QStringLiteral("<b>Bold</b><img src=\"file:///%1\" width=40>");
}

void TestPanel::markupTitleLoadsNothing()
{
    QFETCH(QString, markup);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString beacon = writeBeacon(dir);
    QVERIFY(!beacon.isEmpty());
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());

    // The fixture sees a picture that Qt loads: the same markup, given to a tool tip as such, shows the beacon.
    QToolTip::showText(m_panel->mapToGlobal(QPoint(10, 10)), markup.arg(beacon), m_panel.get());
    QTRY_VERIFY(shownToolTip());
    QVERIFY(beaconPixels(shownToolTip()) > 0);
    QToolTip::hideText();
    QTRY_VERIFY(!shownToolTip());

    feed({ { markup.arg(beacon), QStringLiteral("https://help.example.com/t") } });
    QPushButton* button = probe.entryButton(0);
    QVERIFY(button);
    QHelpEvent hover(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(button, &hover);
    QTRY_VERIFY(shownToolTip());
    QCOMPARE(beaconPixels(shownToolTip()), 0);
    QToolTip::hideText();

#ifdef Q_OS_UNIX
    // A FIFO as the picture: a read would block the host's GUI thread for good.
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    FifoWatch watch(fifo);
    QVERIFY(watch.create());
    feed({ { markup.arg(fifo), QStringLiteral("https://help.example.com/t") } });
    button = probe.entryButton(0);
    QHelpEvent hoverFifo(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(button, &hoverFifo);
    QTRY_VERIFY(shownToolTip());
    QVERIFY(!watch.openedByReader());
    QToolTip::hideText();
#endif
}

void TestPanel::ampersandIsNoMnemonic()
{
    makeHostedPanel();
    // The host's own Alt+F, as its File menu would have.
    int hostShortcuts = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F), m_host.get());
    connect(shortcut, &QShortcut::activated, m_host.get(), [&hostShortcuts] { ++hostShortcuts; });
    m_recorder.urls.clear();

    feed({ { QStringLiteral("&File a ticket"), QStringLiteral("https://help.example.com/f") },
        { QStringLiteral("Q&A for new staff"), QStringLiteral("https://help.example.com/q") } });
    PanelProbe probe(m_panel.get());
    // Shown as written: a doubled '&' is Qt's literal ampersand.
    QCOMPARE(probe.entryButton(0)->text(), QStringLiteral("&&File a ticket"));
    QCOMPARE(probe.entryButton(1)->text(), QStringLiteral("Q&&A for new staff"));

    m_before->setFocus();
    QTest::keyClick(m_host.get(), Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(m_host.get(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(hostShortcuts, 1);
    QVERIFY2(m_recorder.urls.isEmpty(), qPrintable(m_recorder.urls.value(0).toString()));
}

void TestPanel::cutTitleShownOnFocus()
{
    makeHostedPanel();
    const QString longTitle = QStringLiteral("How to reconnect the label printer after a driver update on a shared "
                                             "workstation");
    feed({ { longTitle, QStringLiteral("https://help.example.com/long") },
        { QStringLiteral("Print an invoice"), QStringLiteral("https://help.example.com/short") } });
    QVERIFY2(tabTo(QStringLiteral("Change")), qPrintable(focusName()));
    // Pressed and let go as a user does: the release reaches the control that has the focus by then.
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("title 0"));
    QTRY_VERIFY(shownToolTip());
    // Still there after Qt's own time to hide a tip that a key ended.
    QTest::qWait(400);
    QVERIFY(shownToolTip());
    QTextDocument tip;
    tip.setHtml(qobject_cast<QLabel*>(shownToolTip())->text());
    QCOMPARE(tip.toPlainText(), longTitle);
    // A title shown whole needs none.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(focusName(), QStringLiteral("title 1"));
    QTRY_VERIFY(!shownToolTip());

    // The focus mark is seen and keeps clear of the title's letters: no pixel of it touches one.
    PanelProbe probe(m_panel.get());
    QPushButton* title = probe.entryButton(1);
    const QImage row = m_panel->grab(QRect(title->mapTo(m_panel.get(), QPoint()), title->size()))
                           .toImage()
                           .convertToFormat(QImage::Format_RGB32);
    const QRgb accent = qRgb(0x17, 0x66, 0xdb);
    int markPixels = 0;
    for (int y = 0; y < row.height(); ++y) {
        for (int x = 0; x < row.width(); ++x) {
            if (row.pixel(x, y) != accent) {
                continue;
            }
            ++markPixels;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint next(x + dx, y + dy);
                    const bool letter
                        = row.rect().contains(next) && row.pixel(next) != accent && qGray(row.pixel(next)) < 160;
                    QVERIFY2(!letter, qPrintable(QStringLiteral("mark at %1,%2").arg(x).arg(y)));
                }
            }
        }
    }
    QVERIFY(markPixels >= row.width());
}

void TestPanel::crispAtEveryScale()
{
    // Run at 1 and, by CTest, again at 1.5 and 2 (QT_SCALE_FACTOR); in a Qt 5 host also with
    // Qt::AA_UseHighDpiPixmaps (LUM_TEST_HIGH_DPI_PIXMAPS), as a host may or may not set it.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    if (qEnvironmentVariableIsSet("LUM_TEST_HIGH_DPI_PIXMAPS")) {
        QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    }
#endif
    makeAnsweredPanel();
    PanelProbe probe(m_panel.get());
    // The pictures are compared on white: a focused button has its own background. Which control the window's
    // activation focused depends on whether the answer came first.
    if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    const qreal ratio = m_panel->devicePixelRatioF();
    const QString images = QCoreApplication::applicationDirPath() + QLatin1String("/Resources/skin/images/");
    const auto source = [&images](const char* name) { return QImage(images + QLatin1String(name)); };

    // A picture at this scale: from its 2x file above 1, smoothly; never its 1x file enlarged pixel by pixel.
    const auto check = [ratio](const QImage& shot, const QImage& oneX, const QImage& twoX, QPoint logical,
                           int logicalSize, const char* what) {
        const QSize size(qRound(logicalSize * ratio), qRound(logicalSize * ratio));
        const QPoint at(qRound(logical.x() * ratio), qRound(logical.y() * ratio));
        const double fromTwoX = bestDifference(shot, onWhite(twoX, size, Qt::SmoothTransformation), at);
        const double fromOneX = bestDifference(shot, onWhite(oneX, size, Qt::SmoothTransformation), at);
        const double doubled = bestDifference(shot, onWhite(oneX, size, Qt::FastTransformation), at);
        const QString figures = QStringLiteral("%1 at %2: 2x %3, 1x %4, 1x enlarged %5")
                                    .arg(QLatin1String(what))
                                    .arg(ratio)
                                    .arg(fromTwoX)
                                    .arg(fromOneX)
                                    .arg(doubled);
        if (ratio <= 1) {
            QVERIFY2(fromOneX < 4, qPrintable(figures));
        } else {
            QVERIFY2(fromTwoX < 6 && fromTwoX < doubled, qPrintable(figures));
        }
    };
    const auto shotOf = [this](QWidget* widget) {
        return m_panel->grab(QRect(widget->mapTo(m_panel.get(), QPoint()), widget->size()))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };

    QPushButton* change = probe.changeButton();
    check(shotOf(change), source("change.png"), source("change@2x.png"), QPoint(0, (change->height() - 12) / 2), 12,
        "Change");
    QPushButton* more = probe.moreButton();
    const QImage moreShot = shotOf(more);
    const auto ink = inkRuns(moreShot, qRound(3 * ratio));
    QVERIFY(!ink.isEmpty());
    check(moreShot, source("more.png"), source("more@2x.png"),
        QPoint(qRound(ink.last().second / ratio) - 9, (more->height() - 12) / 2), 12, "More");

    // The animation, held at the frame it has reached (a movie played from memory cannot jump back).
    QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
    change->click();
    QMovie* movie = m_panel->findChild<QMovie*>();
    movie->setPaused(true);
    const int frame = movie->currentFrameNumber();
    QVERIFY(frame >= 0);
    const auto frameOf = [frame](const QString& path) {
        QImageReader reader(path);
        QImage image;
        for (int i = 0; i <= frame; ++i) {
            image = reader.read();
        }
        return image;
    };
    QLabel* animation = nullptr;
    for (QLabel* label : m_panel->findChildren<QLabel*>()) {
        if (label->size() == QSize(16, 16) && label->isVisible()) {
            animation = label;
        }
    }
    QVERIFY(animation);
    check(shotOf(animation), frameOf(images + QLatin1String("loading.gif")),
        frameOf(images + QLatin1String("loading@2x.gif")), QPoint(), 16, "the loading animation");
}

void TestPanel::highContrastPalette_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("fromPalette");

    QTest::newRow("the platform's palette: the skin's colours") << QApplication::palette() << false;
    QTest::newRow("dark palette: the skin's colours") << hostPalette(
        QColor(0x35, 0x35, 0x35), Qt::white, QColor(0x2a, 0x82, 0xda), Qt::black, QColor(0x2a, 0x82, 0xda))
                                                      << false;
    QTest::newRow("high contrast black") << hostPalette(Qt::black, Qt::white, QColor(0x1a, 0xeb, 0xff), Qt::black,
        QColor(0xff, 0xff, 0x00)) << true;
    QTest::newRow("high contrast white") << hostPalette(Qt::white, Qt::black, QColor(0x37, 0x00, 0x6e), Qt::white,
        QColor(0x00, 0x00, 0x9f)) << true;
}

void TestPanel::highContrastPalette()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, fromPalette);

    const QPalette before = QApplication::palette();
    QApplication::setPalette(palette);
    const auto restore = qScopeGuard([before] { QApplication::setPalette(before); });
    makeHostedPanel();
    feed(articles(2), QStringLiteral("https://help.example.com/more"));
    QVERIFY2(tabTo(QStringLiteral("title 0")), qPrintable(focusName()));
    PanelProbe probe(m_panel.get());

    const QImage image = m_panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor background = image.pixelColor(60, image.height() - 4);
    QCOMPARE(background, fromPalette ? palette.color(QPalette::Window) : QColor(0xff, 0xff, 0xff));

    // Every text against the panel's background: the skin's colours as designed, or the palette's at 7:1 or more.
    const QList<QPair<QWidget*, QPalette::ColorRole>> texts { { probe.titleLabel(), QPalette::WindowText },
        { probe.changeButton(), QPalette::ButtonText }, { probe.moreButton(), QPalette::ButtonText },
        { probe.entryButton(1), QPalette::ButtonText } };
    for (const auto& text : texts) {
        const QColor colour = text.first->palette().color(text.second);
        if (fromPalette) {
            QVERIFY2(contrast(colour, background) >= 7,
                qPrintable(text.first->objectName() + QLatin1Char(' ') + colour.name()));
        }
    }
    QCOMPARE(probe.entryButton(1)->palette().color(QPalette::ButtonText),
        fromPalette ? palette.color(QPalette::WindowText) : QColor(0x33, 0x3a, 0x45));

    // The focused title: its mark in the highlight colour, its text in the highlighted text's.
    const QRect focused(probe.entryButton(0)->mapTo(m_panel.get(), QPoint()), probe.entryButton(0)->size());
    const QColor mark = image.pixelColor(focused.right() - 4, focused.top() + 4);
    QCOMPARE(mark, fromPalette ? palette.color(QPalette::Highlight) : QColor(0xea, 0xf2, 0xfe));
    if (fromPalette) {
        int textPixels = 0;
        for (int y = focused.top(); y <= focused.bottom(); ++y) {
            for (int x = focused.left(); x <= focused.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                const QColor want = palette.color(QPalette::HighlightedText);
                textPixels += qAbs(pixel.red() - want.red()) + qAbs(pixel.green() - want.green())
                        + qAbs(pixel.blue() - want.blue())
                    < 120;
            }
        }
        QVERIFY(textPixels > 20);
        QVERIFY(contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)) >= 7);
    }
}

void TestPanel::accessibilityTree()
{
    makeHostedPanel();
    const QString longTitle = QStringLiteral("How to reconnect the label printer after a driver update on a shared "
                                             "workstation");
    QList<MSG_INFO> list = articles(3);
    list.insert(1, { longTitle, QStringLiteral("https://help.example.com/long") });
    feed(list, QStringLiteral("https://help.example.com/more"));
    PanelProbe probe(m_panel.get());
    QVERIFY(probe.entryButton(1)->text() != longTitle);

    const QList<AccessibleNode> tree = accessibleTree(QAccessible::queryAccessibleInterface(m_host.get()));
    const QString dump = dumpTree(tree);
    if (qEnvironmentVariableIsSet("LUM_DUMP_ACCESSIBILITY")) {
        qInfo().noquote() << dump;
    }

    // The panel is named as its header reads; its children come in reading order.
    QAccessibleInterface* panel = nullptr;
    for (const AccessibleNode& node : tree) {
        if (node.iface->object() == m_panel.get()) {
            panel = node.iface;
        }
    }
    QVERIFY2(panel, qPrintable(dump));
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Knowledge Base"));
    QList<QObject*> children;
    for (int index = 0; index < panel->childCount(); ++index) {
        children << panel->child(index)->object();
    }
    const QList<QObject*> readingOrder { probe.titleLabel(), probe.changeButton(), probe.stack(),
        probe.guaranteeButton() };
    int previous = -1;
    for (QObject* object : readingOrder) {
        const int at = children.indexOf(object);
        QVERIFY2(at > previous, qPrintable(dump));
        previous = at;
    }

    // Every title once, by its full name, as a link or button, with a press that opens it as a click does; the
    // list holds nothing else.
    for (int row = 0; row < list.size(); ++row) {
        QList<QAccessibleInterface*> found;
        for (const AccessibleNode& node : tree) {
            if (node.iface->text(QAccessible::Name) == list.at(row).title) {
                found << node.iface;
            }
        }
        QVERIFY2(found.size() == 1, qPrintable(list.at(row).title + QLatin1Char('\n') + dump));
        QAccessibleInterface* title = found.first();
        QVERIFY(title->role() == QAccessible::Link || title->role() == QAccessible::Button);
        QVERIFY2(accessibleActions(title).contains(QAccessibleActionInterface::pressAction()), qPrintable(dump));
        QCOMPARE(title->object(), probe.entryButton(row));
        QCOMPARE(title->parent()->object(), probe.list());
        m_recorder.urls.clear();
        title->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_recorder.urls, (QList<QUrl> { QUrl(list.at(row).urlLink) }));
    }
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(probe.list());
    QCOMPARE(listIface->childCount(), list.size());
    for (int index = 0; index < listIface->childCount(); ++index) {
        QCOMPARE(listIface->indexOfChild(listIface->child(index)), index);
    }
    for (const AccessibleNode& node : tree) {
        const bool namedOrActing
            = !node.iface->text(QAccessible::Name).isEmpty() || !accessibleActions(node.iface).isEmpty();
        QVERIFY2(namedOrActing || node.iface->role() != QAccessible::ListItem, qPrintable(dump));
    }
    // Each title is found where it is drawn.
    const QRect second = listIface->child(1)->rect();
    QCOMPARE(listIface->childAt(second.center().x(), second.center().y())->object(), probe.entryButton(1));
}

void TestPanel::pageChangesAnnounced()
{
    // Listening from the start, as a screen reader does: interfaces are made while the panel is built.
    g_renamedLabels.clear();
    const AccessibilityOn accessibility(recordAccessibleEvent);
    QVERIFY(accessibility.isOn());
    makeHostedPanel();
    PanelProbe probe(m_panel.get());
    QAccessibleInterface* listIface = QAccessible::queryAccessibleInterface(probe.list());
    feed(articles(2));
    QCOMPARE(listIface->childCount(), 2);
    QCOMPARE(listIface->child(0)->text(QAccessible::Name), QStringLiteral("Article 0"));

    const auto announced = [](const char* text) { return g_renamedLabels.contains(QLatin1String(text)); };
    g_renamedLabels.clear();
    QVERIFY(m_service.script({ QJsonObject { { QStringLiteral("action"), QStringLiteral("never") } } }));
    probe.changeButton()->click();
    QVERIFY(announced("Loading, please wait"));
    QVERIFY(!announced("Guide article is lost"));
    feed({});
    QCOMPARE(probe.page(), 2);
    QVERIFY(announced("Guide article is lost"));
}

QTEST_MAIN(TestPanel)
#include "tst_panel.moc"
