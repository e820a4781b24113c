// The panel in a host's settings: right to left, crisp at every scale, and in a high-contrast palette.
#include "panelfixture.h"
#include "panelprobe.h"

#include <QtCore/QJsonObject>
#include <QtGui/QImageReader>
#include <QtGui/QPainter>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>

#include <cmath>

namespace {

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

class TestPanelAppearance : public PanelFixture
{
    Q_OBJECT

private Q_SLOTS:
    // First: it needs the process's first panel, the one that installs the translations.
    void rightToLeftHost_data();
    void rightToLeftHost();
    void crispAtEveryScale();
    void highContrastPalette_data();
    void highContrastPalette();
};

void TestPanelAppearance::rightToLeftHost_data()
{
    QTest::addColumn<int>("direction");
    QTest::newRow("right to left") << int(Qt::RightToLeft);
    QTest::newRow("left to right") << int(Qt::LeftToRight);
}

void TestPanelAppearance::rightToLeftHost()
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

void TestPanelAppearance::crispAtEveryScale()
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

    // The header's picture comes from the style sheet, which names the checked bytes in memory: Qt finds its 2x
    // file beside the 1x one there, as it would beside a file.
    auto* header = m_panel->findChild<QLabel*>(QStringLiteral("KnowledgeChangeLabel"));
    QVERIFY(header);
    QVERIFY(m_panel->styleSheet().contains(QLatin1String(":/lumknowledge/")));
    check(shotOf(header), source("header.png"), source("header@2x.png"), QPoint(), header->width(),
        "the header's picture");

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

void TestPanelAppearance::highContrastPalette_data()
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

void TestPanelAppearance::highContrastPalette()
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

QTEST_MAIN(TestPanelAppearance)
#include "tst_panelappearance.moc"
