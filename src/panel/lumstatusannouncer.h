// What the panel tells screen readers without moving the focus: a status message each time its page changes.
#ifndef LUMSTATUSANNOUNCER_H
#define LUMSTATUSANNOUNCER_H

#include <QtWidgets/QWidget>

/**
 * An invisible, empty widget of the panel whose accessible role is Notification (see lumpanelaccessibility.cpp),
 * named by the message: Orca speaks such an object when it is shown, and only then; a name change of a label that
 * does not have the focus is dropped by Orca and NVDA alike. On Windows the message is also raised as a UI
 * Automation notification (lumuianotification.h), which NVDA and Narrator read. GUI thread only.
 */
class LumStatusAnnouncer : public QWidget
{
    Q_OBJECT

public:
    /// @p pageCountText is the panel's text for a new page, in the panel's language, with %1 for its count.
    LumStatusAnnouncer(QWidget* panel, const QString& pageCountText);

    /// Says @p message once: hidden, renamed and shown again. Nothing is said while the panel is not shown (it is
    /// being built, or the host keeps it hidden); the message stays its name.
    void announce(const QString& message);
    /// Says that a new page of @p count titles is shown.
    void announcePageCount(int count) { announce(m_pageCountText.arg(count)); }

    /// The next message is said by the focus as it moves onto what shows it (a title that takes the focus says
    /// itself): it becomes the name but is not shown, so that it is not heard twice. UI Automation still gets it.
    void sayNextByFocus() { m_nextSaidByFocus = true; }

private:
    QString m_pageCountText;
    bool m_nextSaidByFocus = false;
};

#endif
