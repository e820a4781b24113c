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
    explicit LumStatusAnnouncer(QWidget* panel);

    /// Says @p message once: hidden, renamed and shown again. Nothing is said while the panel is not shown (it is
    /// being built, or the host keeps it hidden); the message stays its name.
    void announce(const QString& message);

    /// The next message is said by the focus as it moves onto what shows it (a title that takes the focus says
    /// itself): it becomes the name but is not shown, so that it is not heard twice. UI Automation still gets it.
    void sayNextByFocus() { m_nextSaidByFocus = true; }

private:
    bool m_nextSaidByFocus = false;
};

#endif
