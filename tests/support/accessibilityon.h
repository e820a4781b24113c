// Switches Qt's accessibility on in a test process, as a running screen reader does: Qt hands its accessible
// events to an update handler only while it is on, and Qt's offscreen platform never turns it on by itself.
#ifndef ACCESSIBILITYON_H
#define ACCESSIBILITYON_H

#include <QtGui/QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

/// Observes every accessible event with @p handler while it lives; false from isOn() when the platform has none.
class AccessibilityOn
{
public:
    explicit AccessibilityOn(QAccessible::UpdateHandler handler)
        : m_platform(QGuiApplicationPrivate::platformIntegration()->accessibility())
    {
        m_previous = QAccessible::installUpdateHandler(handler);
        if (m_platform) {
            m_platform->setActive(true);
        }
    }
    ~AccessibilityOn()
    {
        if (m_platform) {
            m_platform->setActive(false);
        }
        QAccessible::installUpdateHandler(m_previous);
    }
    bool isOn() const { return QAccessible::isActive(); }

private:
    QPlatformAccessibility* m_platform;
    QAccessible::UpdateHandler m_previous = nullptr;
};

#endif
