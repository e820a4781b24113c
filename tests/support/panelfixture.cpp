// The fixture of the panel's tests: the stand-in, the recorder of opened links, and the panel alone or hosted.
#include "panelfixture.h"

#include "panelprobe.h"
#include "platformquirks.h"

#include <QtGui/QDesktopServices>
#include <QtGui/QKeyEvent>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

// Numbers run from 0 in both the title and the link: articles(2, "A") gives "A 0" with .../a/0 and
// "A 1" with .../a/1. A count of 0 gives an empty list.
QList<MSG_INFO> articles(int count, const QString& prefix)
{
    QList<MSG_INFO> list;
    for (int i = 0; i < count; ++i) {
        list.append(
            { QStringLiteral("%1 %2").arg(prefix).arg(i), QStringLiteral("https://help.example.com/a/%1").arg(i) });
    }
    return list;
}

// Qt's tooltip label is a private class, so it is found by class name among the top-level windows.
// A hidden one does not count. Null when no tooltip shows; Qt keeps ownership of the widget.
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

// Sees only keys that the focused widget left unhandled. QDialog still gets them, so Enter and
// Escape keep their usual effect.
void HostDialog::keyPressEvent(QKeyEvent* event)
{
    keys.append(event->key());
    QDialog::keyPressEvent(event);
}

void PanelFixture::initTestCase()
{
    ignoreOffscreenSizeHintWarnings();
    QString error;
    QVERIFY2(m_service.start(&error), qPrintable(error));
    // URL handlers hold for the whole process, so cleanupTestCase() must unset the same five
    // schemes.
    for (const char* scheme : { "https", "http", "file", "javascript", "mailto" }) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_recorder, "open");
    }
}

void PanelFixture::cleanupTestCase()
{
    for (const char* scheme : { "https", "http", "file", "javascript", "mailto" }) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

void PanelFixture::init()
{
    QVERIFY(m_service.clear());
    m_recorder.urls.clear();
}

void PanelFixture::cleanup()
{
    // The panel goes before the host: it may be the host's child, and deleting the host first
    // would delete it too, leaving m_panel to delete it again.
    m_panel.reset();
    m_host.reset();
    // The host owned these widgets, so the pointers dangle once it is gone.
    m_before = m_after = nullptr;
    m_ok = nullptr;
}

// A failed check returns from this helper only, not from the test that called it. An enabled
// Change button is taken as the sign that the panel has its answer.
void PanelFixture::makeAnsweredPanel()
{
    m_panel = std::make_unique<LumKnowledge>(nullptr, QStringLiteral("en"), QStringLiteral("dev"), QString(),
        QStringLiteral("CN.NORR.GROUP"), QStringLiteral("erp"), QStringLiteral("app"));
    m_panel->resize(182, 620);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    PanelProbe probe(m_panel.get());
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
}

// Creation order sets the Tab order. First gives panel, after, OK; Last gives before, OK, panel;
// any other placement gives before, panel, after, OK.
void PanelFixture::makeHostedPanel(bool madeInHost, Placement placement)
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
    // Active, not merely exposed: without an active window QApplication::focusWidget() is null and
    // Tab goes nowhere.
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    PanelProbe probe(m_panel.get());
    QTRY_VERIFY_WITH_TIMEOUT(probe.changeButton()->isEnabled(), kAnswerTimeoutMs);
}

QString PanelFixture::focusName() const
{
    const QWidget* focus = QApplication::focusWidget();
    const PanelProbe probe(m_panel.get());
    // Must come before the comparisons: m_before or m_after may be null, and a null focus would
    // then match it.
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

// Needs a hosted panel with a field before it, so not Placement::First. Asking for "host before"
// succeeds with no press.
bool PanelFixture::tabTo(const QString& name)
{
    m_before->setFocus(Qt::TabFocusReason);
    // More presses than the panel has stops: a name Tab never reaches ends the loop in the host.
    for (int presses = 0; presses < 20 && focusName() != name; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    return focusName() == name;
}

void PanelFixture::feed(const QList<MSG_INFO>& list, const QString& moreUrl)
{
    QVariant var;
    var.setValue(list);
    // Called by name through the meta-object. In the panel's own thread the slot runs at once, so
    // its work is done when feed() returns; an unknown slot or mismatched arguments fail the
    // check.
    QVERIFY(QMetaObject::invokeMethod(m_panel.get(), "onRunFinished", Q_ARG(QVariant, var), Q_ARG(QString, moreUrl)));
}
