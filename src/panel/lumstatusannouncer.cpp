// The panel's status messages as screen readers hear them: a Notification shown anew for each message.
#include "lumstatusannouncer.h"

#include "lumuianotification.h"

LumStatusAnnouncer::LumStatusAnnouncer(QWidget* panel, const QString& pageCountText)
    : QWidget(panel)
    , m_pageCountText(pageCountText)
{
    // No size, no focus, no clicks: it is there only for the accessibility tree. Qt reports it showing at 0x0.
    setGeometry(0, 0, 0, 0);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void LumStatusAnnouncer::announce(const QString& message)
{
    // Screen readers speak a notification as it appears, not as its name changes: each message is a new showing.
    const bool saidByFocus = m_nextSaidByFocus;
    m_nextSaidByFocus = false;
    hide();
    setAccessibleName(message);
    if (!parentWidget()->isVisible()) {
        return;
    }
    if (!saidByFocus) {
        show();
    }
    raiseUiaNotification(window(), message);
}
