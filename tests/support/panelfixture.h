// The fixture of the panel's tests (tst_panel*): the stand-in service, the links the panel opens, and the panel
// made on its own or in a host dialog, the way a user meets it.
#ifndef PANELFIXTURE_H
#define PANELFIXTURE_H

#include "lumknowledge.h"
#include "service/lumknowledgelist.h"
#include "standinservice.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtWidgets/QDialog>

#include <memory>

class QKeyEvent;
class QLineEdit;
class QPushButton;

constexpr int kAnswerTimeoutMs = 10000;

/// @p count articles titled "<prefix> <i>", each with a link of its own.
QList<MSG_INFO> articles(int count, const QString& prefix = QStringLiteral("Article"));

/// The tool tip label Qt shows, once it is up.
QWidget* shownToolTip();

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
    void keyPressEvent(QKeyEvent* event) override;
};

/**
 * The base of each panel test class. Its initTestCase() starts the stand-in and takes the links that the panel
 * opens (https, http, file, javascript, mailto) into m_recorder; init() clears both; cleanup() drops the panel
 * and its host. QtTest runs these slots for the derived class as its own.
 */
class PanelFixture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

protected:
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

#endif
