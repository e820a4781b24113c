// The demo host's main window: a plain text editor with a toolbar and the knowledge panel docked on the right.
#ifndef DEMOWINDOW_H
#define DEMOWINDOW_H

#include <QtCore/QPointer>
#include <QtWidgets/QMainWindow>

class QDockWidget;
class QLabel;
class QPlainTextEdit;

class DemoWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit DemoWindow(QWidget* parent = nullptr);
    ~DemoWindow() override;

    /// Docks @p panel on the right; the window owns it from then on.
    void setPanel(QWidget* panel);
    QWidget* panel() const { return m_panel; }

    void setServiceDescription(const QString& text);

private:
    void setupToolBar();

    QPlainTextEdit* m_editor;
    QDockWidget* m_dock;
    QLabel* m_serviceLabel;
    QPointer<QWidget> m_panel;
};

#endif
