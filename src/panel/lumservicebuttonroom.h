// Keeps the panel's minimum tall enough to show the customer-service button, which stands outside its layout.
#ifndef LUMSERVICEBUTTONROOM_H
#define LUMSERVICEBUTTONROOM_H

#include <QtCore/QObject>
#include <QtCore/QRect>

class QWidget;

class LumServiceButtonRoom : public QObject
{
    Q_OBJECT

public:
    /// Where the customer-service button stands in the panel, whatever the page shows.
    static constexpr QRect kButtonGeometry { 118, 406, 74, 74 };

    /// Reserves the room in @p panel's layout, whose last item is the bottom stretch, each time the panel is
    /// polished: sizes under the panel's style sheet are known from then on, and asking for them any earlier
    /// would style every page while the host waits for the factory.
    explicit LumServiceButtonRoom(QWidget* panel);

    /// Reserves the room again now; after a page's contents changed.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_panel;
};

#endif
