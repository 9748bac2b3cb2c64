/*
 * Builds the document window and wires every control in it to its VeskDocument, which decides what
 * each command does. The constructor runs four build steps in order: the tab buttons and the
 * settings view's buttons and tables, the five sheets, the menu bar and toolbar, then the hidden
 * banner. The document then drives the window through its public methods: it stacks views and
 * switches tabs, sets the title, shows banner and status lines, and reaches the sheets through
 * their getters. Closing goes through a handler the document installs; that handler closes the
 * window for real by calling closeWithoutAsking.
 */
#include "VeskDocumentWindowController.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include "ButtonTitles.h"
#include "DocumentController.h"
#include "ExportProgressSheet.h"
#include "MenuText.h"
#include "PaletteIcons.h"
#include "PortForwardSheet.h"
#include "PreambleSheet.h"
#include "RemoteURLSheet.h"
#include "SyncedDirectorySheet.h"
#include "Utilities.h"
#include "VeskDocument.h"
#include "VeskViewController.h"
#include "ui_VeskDocumentWindowController.h"

namespace vesk {

namespace {

// These titles are shared by the tab buttons, which showView retitles, and by the View menu items,
// so a tab and its menu item always read the same.
const QString kVeskTitle = QStringLiteral("Vesk File Settings");
const QString kBootstrapTitle = QStringLiteral("Provisioning File");
const QString kVagrantFileTitle = QStringLiteral("Vagrantfile Preview");
// How long a line about a finished command stays at the foot of the window.
constexpr int kStatusTimeout = 20000;

/// Runs the focused editor's own command (undo, copy ...), whichever kind of editor it is.
void forwardToFocus(const char* slot)
{
    // With no focused widget nothing runs. If the focused widget has no slot of that name,
    // invokeMethod fails and the text is left alone.
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

} // namespace

VeskDocumentWindowController::VeskDocumentWindowController(VeskDocument* document)
    : m_document(document), m_ui(std::make_unique<Ui::VeskDocumentWindowController>())
{
    // setupUi must come first because every build step reaches widgets through m_ui. buildTabs
    // also needs the document's settings view controller to exist already.
    m_ui->setupUi(this);
    buildTabs();
    buildSheets();
    buildMenusAndToolbar();
    buildBanner();
}

VeskDocumentWindowController::~VeskDocumentWindowController() = default;

void VeskDocumentWindowController::buildTabs()
{
    // The tab buttons only ask the document to switch. The document answers by calling showView,
    // which marks the button and changes the visible view.
    connect(m_ui->btnVesk, &QPushButton::clicked, m_document, &VeskDocument::showVesk);
    connect(m_ui->btnBootstrap, &QPushButton::clicked, m_document, &VeskDocument::showBootstrap);
    connect(m_ui->btnVagrantFile, &QPushButton::clicked, m_document,
            &VeskDocument::showVagrantFile);
    for (QPushButton* button : {m_ui->btnVesk, m_ui->btnBootstrap, m_ui->btnVagrantFile})
        button->setMinimumWidth(150);

    VeskViewController* settings = m_document->vcVesk();
    // Finds each button in the settings view by object name. If no widget has that name, or it is
    // not a button, qobject_cast yields null and that command is left unconnected without any
    // error.
    auto connectButton = [this, settings](const char* name, void (VeskDocument::*slot)()) {
        if (auto* button = qobject_cast<QAbstractButton*>(settings->button(name)))
            connect(button, &QAbstractButton::clicked, m_document, slot);
    };
    connectButton("btnChooseBox", &VeskDocument::chooseBox);
    connectButton("btnAddPortForward", &VeskDocument::addPortForward);
    connectButton("btnRemovePortForward", &VeskDocument::removePortForward);
    connectButton("btnAddSyncedDirectory", &VeskDocument::addSyncedDirectory);
    connectButton("btnRemoveSyncedDirectory", &VeskDocument::removeSyncedDirectory);
    connectButton("btnEditPreamble", &VeskDocument::editVagrantfilePreamble);
    // A row is changed where it is: double-click or Enter opens its sheet filled in.
    connect(settings, &VeskViewController::rowActivated, m_document,
            [this, settings](QTableView* table, int row) {
                // The signal carries the table itself, so the table pointer is compared to pick
                // the edit. A row from any other table is ignored.
                if (table == settings->tblPortForwards())
                    m_document->editPortForward(row);
                else if (table == settings->tblDirectories())
                    m_document->editSyncedDirectory(row);
            });
}

void VeskDocumentWindowController::buildSheets()
{
    // Each sheet is parented to the window, so Qt deletes it with the window. The document reaches
    // the sheets through the getters and fills and opens them itself; this step only routes their
    // answers back to the document.
    m_preambleSheet = new PreambleSheet(this);
    connect(m_preambleSheet, &PreambleSheet::saveRequested, m_document,
            &VeskDocument::savePreamble);

    m_remoteURLSheet = new RemoteURLSheet(this);
    connect(m_remoteURLSheet, &RemoteURLSheet::saveRequested, m_document,
            &VeskDocument::saveRemoteURL);
    connect(m_remoteURLSheet, &RemoteURLSheet::helpRequested, m_document,
            &VeskDocument::remoteURLHelp);

    // The progress sheet only shows progress, so nothing is connected to it here.
    m_exportProgressSheet = new ExportProgressSheet(this);

    m_portForwardSheet = new PortForwardSheet(this);
    connect(m_portForwardSheet, &PortForwardSheet::confirmed, m_document,
            &VeskDocument::confirmPortForward);

    m_syncedDirectorySheet = new SyncedDirectorySheet(this);
    connect(m_syncedDirectorySheet, &SyncedDirectorySheet::confirmed, m_document,
            &VeskDocument::confirmDirectory);
    connect(m_syncedDirectorySheet, &SyncedDirectorySheet::chooseDirectoryRequested, m_document,
            &VeskDocument::chooseDirectory);
}

void VeskDocumentWindowController::buildMenusAndToolbar()
{
    VeskDocument* document = m_document;
    DocumentController* controller = document->controller();
    // Every menu command is made through this helper. The handler is either a VeskDocument member
    // function or a lambda. Because the document is the connection's context object, each
    // connection is dropped if the document is destroyed first.
    auto add = [document](QMenu* menu, const QString& name, const QString& text,
                          const QKeySequence& shortcut, auto&& handler) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, document, handler);
        return action;
    };

    QMenuBar* bar = menuBar();
    // The application menu exists only when the controller provides the hook, and the hook fills
    // it. Without the hook, File is the first menu.
    if (controller->hooks().applicationMenu) {
        QMenu* application = bar->addMenu(QApplication::applicationDisplayName());
        application->setObjectName(QStringLiteral("menuApplication"));
        controller->hooks().applicationMenu(application);
    }
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    add(file, QStringLiteral("actionNew"), QStringLiteral("&New"), QKeySequence::New,
        [controller] { controller->newDocument(); });
    add(file, QStringLiteral("actionOpen"), QStringLiteral("&Open..."), QKeySequence::Open,
        [this, controller] { controller->openDocumentWithPanel(this); });
    QMenu* recent = file->addMenu(QStringLiteral("Open &Recent"));
    recent->setObjectName(QStringLiteral("menuOpenRecent"));
    // The submenu is rebuilt each time it opens, so it always reflects the controller's current
    // list. Example: two recent paths give two items, a separator, and an enabled Clear Menu; an
    // empty list gives only a disabled Clear Menu.
    connect(recent, &QMenu::aboutToShow, this, [this, controller, recent] {
        // clear() deletes the previous round's actions, which also drops their connections, so
        // items from earlier openings do not pile up.
        recent->clear();
        const QStringList paths = controller->recentDocuments();
        for (const QString& path : paths) {
            // The item shows only the file name passed through menuText; the full path goes in the
            // tooltip, and the triggered lambda opens that full path.
            QAction* item = recent->addAction(menuText(QFileInfo(path).fileName()));
            item->setToolTip(path);
            connect(item, &QAction::triggered, this,
                    [this, controller, path] { controller->openDocument(path, this); });
        }
        if (!paths.isEmpty())
            recent->addSeparator();
        QAction* clear = recent->addAction(QStringLiteral("Clear Menu"));
        clear->setEnabled(!paths.isEmpty());
        connect(clear, &QAction::triggered, controller, &DocumentController::clearRecentDocuments);
    });
    file->addSeparator();
    add(file, QStringLiteral("actionClose"), QStringLiteral("&Close"), QKeySequence::Close,
        [document] { document->close(); });
    add(file, QStringLiteral("actionSave"), QStringLiteral("&Save"), QKeySequence::Save,
        [document] { document->saveDocument(); });
    add(file, QStringLiteral("actionSaveAs"), QStringLiteral("Save &As..."), QKeySequence::SaveAs,
        [document] { document->saveDocumentAs(); });

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    // The Edit commands do not track which editor is active. They call the slot of that name on
    // whatever widget has focus when the command fires.
    add(edit, QStringLiteral("actionUndo"), QStringLiteral("&Undo"), QKeySequence::Undo,
        [] { forwardToFocus("undo"); });
    add(edit, QStringLiteral("actionRedo"), QStringLiteral("&Redo"), QKeySequence::Redo,
        [] { forwardToFocus("redo"); });
    edit->addSeparator();
    add(edit, QStringLiteral("actionCut"), QStringLiteral("Cu&t"), QKeySequence::Cut,
        [] { forwardToFocus("cut"); });
    add(edit, QStringLiteral("actionCopy"), QStringLiteral("&Copy"), QKeySequence::Copy,
        [] { forwardToFocus("copy"); });
    add(edit, QStringLiteral("actionPaste"), QStringLiteral("&Paste"), QKeySequence::Paste,
        [] { forwardToFocus("paste"); });
    add(edit, QStringLiteral("actionSelectAll"), QStringLiteral("Select &All"),
        QKeySequence::SelectAll, [] { forwardToFocus("selectAll"); });

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    // Ctrl+1 to Ctrl+3 call the same document slots as the three tab buttons, in the same order.
    add(view, QStringLiteral("actionShowVesk"), kVeskTitle, QKeySequence(Qt::CTRL | Qt::Key_1),
        &VeskDocument::showVesk);
    add(view, QStringLiteral("actionShowBootstrap"), kBootstrapTitle,
        QKeySequence(Qt::CTRL | Qt::Key_2), &VeskDocument::showBootstrap);
    add(view, QStringLiteral("actionShowVagrantFile"), kVagrantFileTitle,
        QKeySequence(Qt::CTRL | Qt::Key_3), &VeskDocument::showVagrantFile);

    QMenu* documentMenu = bar->addMenu(QStringLiteral("&Document"));
    add(documentMenu, QStringLiteral("actionChooseBox"), QStringLiteral("Choose &Box..."),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B), &VeskDocument::chooseBox);
    add(documentMenu, QStringLiteral("actionAddPortForward"), QStringLiteral("Forward a &Port..."),
        QKeySequence(), &VeskDocument::addPortForward);
    add(documentMenu, QStringLiteral("actionAddSyncedDirectory"),
        QStringLiteral("Share a &Folder..."), QKeySequence(), &VeskDocument::addSyncedDirectory);
    documentMenu->addSeparator();
    add(documentMenu, QStringLiteral("actionEditPreamble"),
        QStringLiteral("Edit Vagrantfile &Preamble..."), QKeySequence(),
        &VeskDocument::editVagrantfilePreamble);
    add(documentMenu, QStringLiteral("actionEditRemoteURL"), QStringLiteral("&Remote Updates..."),
        QKeySequence(), &VeskDocument::editRemoteURL);
    add(documentMenu, QStringLiteral("actionCheckForDocumentUpdates"),
        QStringLiteral("Check for &Document Updates"), QKeySequence(),
        &VeskDocument::checkForDocumentUpdates);

    QMenu* machine = bar->addMenu(QStringLiteral("&Machine"));
    // The Machine actions are kept in variables because the icon, tooltip and toolbar steps below
    // reuse the same QAction objects.
    QAction* exportAction =
        add(machine, QStringLiteral("actionExport"), QStringLiteral("&Export Vagrantfile"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
            [document] { document->exportVagrantfile(); });
    QAction* checkAction =
        add(machine, QStringLiteral("actionCheck"), QStringLiteral("&Check"),
            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), &VeskDocument::check);
    machine->addSeparator();
    // The same keys as the Machines window's for the same commands, and none that a text
    // field keeps for itself (Ctrl+U clears the line in one).
    QAction* upAction = add(machine, QStringLiteral("actionUp"), QStringLiteral("&Up"),
                            QKeySequence(Qt::CTRL | Qt::Key_B), &VeskDocument::up);
    QAction* reloadAction = add(machine, QStringLiteral("actionReload"), QStringLiteral("&Reload"),
                                QKeySequence(Qt::CTRL | Qt::Key_R), &VeskDocument::reload);
    QAction* sshAction = add(machine, QStringLiteral("actionSSH"), QStringLiteral("&SSH"),
                             QKeySequence(Qt::CTRL | Qt::Key_T), &VeskDocument::SSH);

    // Our template artwork in the window's text colour: the style's own pictures are drawn
    // for light windows and vanish on a dark palette.
    setPaletteIcon(this, exportAction, QStringLiteral("Export"));
    setPaletteIcon(this, upAction, QStringLiteral("Up"));
    setPaletteIcon(this, reloadAction, QStringLiteral("Reload"));
    setPaletteIcon(this, sshAction, QStringLiteral("SSH"));
    setPaletteIcon(this, checkAction, QStringLiteral("Check"));
    exportAction->setToolTip(
        QStringLiteral("Write the Vagrantfile and bootstrap.sh beside the document"));
    upAction->setToolTip(QStringLiteral("Bring the machine up"));
    reloadAction->setToolTip(QStringLiteral("Restart the machine with the current Vagrantfile"));
    sshAction->setToolTip(QStringLiteral("Open an SSH session in a terminal"));
    checkAction->setToolTip(
        QStringLiteral("Let Vagrant validate the Vagrantfile this document produces"));

    // The toolbar holds the same QAction objects as the Machine menu, so an action's shortcut and
    // enabled state are shared between the two. The toolbar is fixed in place and shows text
    // beside 16-pixel icons.
    QToolBar* toolbar = addToolBar(QStringLiteral("Machine"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setIconSize(QSize(16, 16));
    toolbar->addAction(exportAction);
    toolbar->addAction(checkAction);
    toolbar->addSeparator();
    toolbar->addAction(upAction);
    toolbar->addAction(reloadAction);
    toolbar->addAction(sshAction);
}

void VeskDocumentWindowController::buildBanner()
{
    // One unobtrusive line above the tabs for what happened to the document behind the user's
    // back (reloaded, removed, recovered); it never blocks the window.
    m_banner = new QFrame(centralWidget());
    // The background blends 82% of the window colour with 18% of the highlight colour, channel by
    // channel. Example: a white window with a pure blue highlight gives red 0.82, green 0.82 and
    // blue 1.0, a pale blue.
    m_banner->setObjectName(QStringLiteral("documentBanner"));
    m_banner->setAutoFillBackground(true);
    QPalette palette = m_banner->palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor highlight = palette.color(QPalette::Highlight);
    palette.setColor(QPalette::Window,
                     QColor::fromRgbF(window.redF() * 0.82 + highlight.redF() * 0.18,
                                      window.greenF() * 0.82 + highlight.greenF() * 0.18,
                                      window.blueF() * 0.82 + highlight.blueF() * 0.18));
    m_banner->setPalette(palette);
    auto* layout = new QHBoxLayout(m_banner);
    layout->setContentsMargins(12, 6, 6, 6);
    m_bannerLabel = new QLabel(m_banner);
    m_bannerLabel->setObjectName(QStringLiteral("lblDocumentBanner"));
    m_bannerLabel->setWordWrap(true);
    // PlainText makes the label show the text literally, so markup in a message is never
    // interpreted.
    m_bannerLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_bannerLabel, 1);
    auto* dismiss = new QToolButton(m_banner);
    dismiss->setObjectName(QStringLiteral("btnDismissBanner"));
    dismiss->setAutoRaise(true);
    dismiss->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    // Dismissing only hides the frame. The next showBanner shows it again with its new text.
    connect(dismiss, &QToolButton::clicked, m_banner, &QWidget::hide);
    layout->addWidget(dismiss, 0, Qt::AlignTop);
    m_banner->hide();
    // Index 0 of the central layout puts the banner above the tabs. It starts hidden, so it takes
    // up no room until a message arrives.
    m_ui->centralLayout->insertWidget(0, m_banner);
}

void VeskDocumentWindowController::closeWithoutAsking()
{
    // Once this flag is set, every later close is accepted without calling the handler. This is
    // what lets the handler finish a close it postponed.
    m_closing = true;
    close();
}

void VeskDocumentWindowController::closeEvent(QCloseEvent* event)
{
    // With no handler installed, the window closes like a plain QMainWindow.
    if (m_closing || !m_closeRequested) {
        event->accept();
        return;
    }
    // The event is ignored before the handler runs, so the window stays open even if the handler
    // shows an alert and only decides later.
    event->ignore();
    m_closeRequested();
}

// Adding the same view twice is a no-op, so callers may add a view every time they show it.
void VeskDocumentWindowController::addViewToContainer(QWidget* view)
{
    // The stack fills the container and keeps every view; showView only picks the visible one.
    if (m_ui->tabContainerView->indexOf(view) < 0)
        m_ui->tabContainerView->addWidget(view);
}

void VeskDocumentWindowController::showView(QWidget* view)
{
    // indexOf returns -1 for a view that is not in the stack. In that case every button is
    // unchecked, titled in the normal colour, and the visible view stays as it was.
    const int selected = m_ui->tabContainerView->indexOf(view);
    const QColor normal = QApplication::palette().color(QPalette::ButtonText);
    // The buttons stand in the order the views were added.
    const struct
    {
        QPushButton* button;
        QString title;
    } tabs[] = {{m_ui->btnVesk, kVeskTitle},
                {m_ui->btnBootstrap, kBootstrapTitle},
                {m_ui->btnVagrantFile, kVagrantFileTitle}};
    for (int i = 0; i < int(std::size(tabs)); ++i) {
        // The index in the stack is matched against the button's position. Example: the bootstrap
        // view at stack index 1 turns the second button blue and checked, and the other two go
        // back to ButtonText.
        setTitle(tabs[i].button, tabs[i].title, i == selected ? titleBlue() : normal);
        tabs[i].button->setChecked(i == selected);
    }
    if (selected >= 0)
        m_ui->tabContainerView->setCurrentWidget(view);
}

void VeskDocumentWindowController::setDocumentTitle(const QString& title, const QString& filePath)
{
    // Qt replaces "[*]" with its modified mark only while windowModified is true, so the title
    // reflects unsaved edits without being reset here.
    setWindowTitle(title + QStringLiteral("[*]"));
    // Setting the window file path associates the window with the document file in the title bar.
    setWindowFilePath(filePath);
}

void VeskDocumentWindowController::showBanner(const QString& text)
{
    // Only one message is held at a time: the new text replaces whatever the banner showed before.
    m_bannerLabel->setText(text);
    m_banner->show();
}

void VeskDocumentWindowController::hideBanner()
{
    m_banner->hide();
}

void VeskDocumentWindowController::showStatus(const QString& text)
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    // The message clears itself after kStatusTimeout milliseconds, which is 20 seconds. Any later
    // showMessage replaces it earlier.
    bar->showMessage(text, kStatusTimeout);
}

void VeskDocumentWindowController::showLastingStatus(const QString& text)
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    // Without a timeout the message stays until another message replaces it.
    bar->showMessage(text);
}

} // namespace vesk
