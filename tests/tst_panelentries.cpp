// The article entries: each title shown whole or elided, with a link of its own, never read as markup or as a
// mnemonic.
#include "panelfixture.h"
#include "panelprobe.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QTextDocument>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
// QShortcut is in QtWidgets in Qt 5 and in QtGui in Qt 6.
#include <QShortcut>
#include <QtWidgets/QToolTip>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A picture in a colour that nothing else in a tool tip has: shown, it is seen in the tool tip's pixels.
QString writeBeacon(const QTemporaryDir& dir)
{
    QImage beacon(40, 40, QImage::Format_RGB32);
    beacon.fill(Qt::magenta);
    const QString path = dir.filePath(QStringLiteral("beacon.png"));
    return beacon.save(path) ? path : QString();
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

} // namespace

class TestPanelEntries : public PanelFixture
{
    Q_OBJECT

private Q_SLOTS:
    void titles_data();
    void titles();
    void sameTitleOwnLink();
    void markupTitleLoadsNothing_data();
    void markupTitleLoadsNothing();
    void ampersandIsNoMnemonic();
    void paddedSkinElides_data();
    void paddedSkinElides();
};

void TestPanelEntries::titles_data()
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

void TestPanelEntries::titles()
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

void TestPanelEntries::sameTitleOwnLink()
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

void TestPanelEntries::markupTitleLoadsNothing_data()
{
    QTest::addColumn<QString>("markup");

    // %1 is the picture's path; on Windows a path like \\server\share\x.png would reach out to that server.
    QTest::newRow("img element") << QStringLiteral("<img src=\"%1\">");
    QTest::newRow("img with a file URL") << QStringLiteral("<b>Bold</b><img src=\"file:///%1\" width=40>");
}

void TestPanelEntries::markupTitleLoadsNothing()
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

void TestPanelEntries::ampersandIsNoMnemonic()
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

void TestPanelEntries::paddedSkinElides_data()
{
    // The paddings a skin gives the row, and the room they leave the title of the row's 180 pixels.
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("room");

    QTest::newRow("padding on both sides") << QStringLiteral("padding: 0 16px;") << 148;
    QTest::newRow("padding at the left only") << QStringLiteral("padding-left: 40px;") << 140;
    QTest::newRow("padding and a border at the right")
        << QStringLiteral("padding-right: 20px; border-right: 6px solid #1766DB;") << 154;
}

void TestPanelEntries::paddedSkinElides()
{
    QFETCH(QString, rule);
    QFETCH(int, room);

    makeAnsweredPanel();
    // A skin of the host's own: the shipped sheet with paddings on the row, in its every state.
    m_panel->setStyleSheet(m_panel->styleSheet()
        + QStringLiteral("\nQPushButton#KnowledgeListItemBtn, QPushButton#KnowledgeListItemBtn:focus { %1 }")
              .arg(rule));
    PanelProbe probe(m_panel.get());
    const QString title
        = QStringLiteral("How to reconnect the label printer after a driver update on a shared workstation");
    // A row made for the long title (row 0 of the first page), then a row kept from that page, where it showed a
    // short title, that shows the long one on the next (row 1).
    const QString shortTitle = QStringLiteral("Print an invoice");
    for (int row = 0; row < 2; ++row) {
        feed({ { row == 0 ? title : shortTitle, QStringLiteral("https://help.example.com/1") },
            { row == 0 ? shortTitle : title, QStringLiteral("https://help.example.com/2") } });
        QPushButton* button = probe.entryButton(row);
        QVERIFY(button);
        const QFontMetrics metrics(button->font());
        const int shown = metrics.horizontalAdvance(button->text());
        const QString what = QStringLiteral("row %1, %2 px: %3").arg(row).arg(shown).arg(button->text());
        QVERIFY2(button->text().endsWith(QChar(0x2026)), qPrintable(what));
        QVERIFY2(title.startsWith(button->text().chopped(1)), qPrintable(what));
        // Between the paddings, and using nearly all of that room.
        QVERIFY2(shown <= room, qPrintable(what));
        QVERIFY2(shown > room - 30, qPrintable(what));
    }
}

QTEST_MAIN(TestPanelEntries)
#include "tst_panelentries.moc"
