// The demo host's main window: stand-in host content around the docked knowledge panel.
#include "demowindow.h"
#include "hostqt.h"

#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>

namespace {

constexpr QSize kInitialSize(960, 640);

const char kSampleDocument[]
    = "Opening checklist\n"
      "\n"
      "1. Sign in to the till with your employee account.\n"
      "2. Count the cash drawer and note the float.\n"
      "3. Check that the receipt printer and the barcode scanner are connected.\n"
      "4. Look through today's deliveries and returns.\n"
      "\n"
      "The Knowledge Base on the right lists help articles from the knowledge service. "
      "\"Change\" shows the next page, \"More\" and each title open the help site in your browser, "
      "and the badge at the bottom opens the customer-service chat.\n";

} // namespace

DemoWindow::DemoWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_editor(new QPlainTextEdit(this))
    , m_dock(new QDockWidget(this))
    , m_serviceLabel(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Knowledge panel demo"));
    resize(kInitialSize);

    m_editor->setPlainText(QString::fromUtf8(kSampleDocument));
    m_editor->setFrameShape(QFrame::NoFrame);
    setCentralWidget(m_editor);

    // The panel has a header of its own, so the dock shows no title bar and cannot be torn off.
    m_dock->setObjectName(QStringLiteral("KnowledgeDock"));
    m_dock->setWindowTitle(QStringLiteral("Knowledge Base"));
    m_dock->setTitleBarWidget(new QWidget(m_dock));
    m_dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_dock->setAllowedAreas(Qt::RightDockWidgetArea);
    addDockWidget(Qt::RightDockWidgetArea, m_dock);

    m_serviceLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusBar()->addWidget(m_serviceLabel, 1);

    setupToolBar();
}

DemoWindow::~DemoWindow()
{
    // The panel goes first, while the window it lives in is still whole; its destructor stops its worker.
    delete m_panel;
}

void DemoWindow::setPanel(QWidget* panel)
{
    delete m_panel;
    m_panel = panel;
    m_dock->setWidget(panel);
}

void DemoWindow::setServiceDescription(const QString& text)
{
    m_serviceLabel->setText(text);
}

void DemoWindow::setupToolBar()
{
    QToolBar* toolBar = addToolBar(QStringLiteral("Document"));
    toolBar->setObjectName(QStringLiteral("DocumentToolBar"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    QAction* newAction = toolBar->addAction(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("New"));
    connect(newAction, &QAction::triggered, m_editor, &QPlainTextEdit::clear);

    QAction* undoAction = toolBar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Undo"));
    undoAction->setEnabled(false);
    connect(undoAction, &QAction::triggered, m_editor, &QPlainTextEdit::undo);
    connect(m_editor, &QPlainTextEdit::undoAvailable, undoAction, &QAction::setEnabled);

    QAction* redoAction = toolBar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Redo"));
    redoAction->setEnabled(false);
    connect(redoAction, &QAction::triggered, m_editor, &QPlainTextEdit::redo);
    connect(m_editor, &QPlainTextEdit::redoAvailable, redoAction, &QAction::setEnabled);

    toolBar->addSeparator();
    // The dock's own toggle action is disabled for a dock that cannot be closed, so the window brings its own.
    QAction* panelAction
        = toolBar->addAction(style()->standardIcon(QStyle::SP_MessageBoxInformation), QStringLiteral("Knowledge Base"));
    panelAction->setCheckable(true);
    panelAction->setChecked(true);
    connect(panelAction, &QAction::toggled, m_dock, &QDockWidget::setVisible);
}
