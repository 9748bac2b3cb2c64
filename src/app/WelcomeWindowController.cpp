/*
 * Builds and runs the borderless welcome window. The constructor lays out the generated form,
 * styles its labels, wires the three action buttons and the launch checkbox, and prepares the
 * recent-documents table with a placeholder label. setup() then connects the table and fills it.
 * reloadData copies the document controller's recent paths into m_recentDocuments and makes one
 * table row per path, each drawn by a WelcomeWindowRecentView cell widget; selection changes
 * restyle those cells through updateRowStyles. Keys reach keyDown from the table through the event
 * filter and from the window itself through keyPressEvent.
 */
#include "WelcomeWindowController.h"

#include <algorithm>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "ApplicationInfo.h"
#include "BackgroundDrag.h"
#include "DocumentController.h"
#include "Icons.h"
#include "Settings.h"
#include "UserDefaults.h"
#include "WelcomeActionButton.h"
#include "WelcomeWindowRecentView.h"
#include "Workspace.h"
#include "ui_WelcomeWindowController.h"

namespace vesk {

namespace {

// Height in pixels of every recent-document row, applied as the table's default section size.
constexpr int kRowHeight = 50;

// A thin cross: the close control of a window without a title bar.
QIcon closeIcon(const QColor& colour)
{
    // Two pixmaps, 16 and 32 pixels, let the icon use the sharper one for the display's scale. The
    // pen is a tenth of the size wide and each stroke is inset 30%: at 16 pixels a 1.6-pixel line
    // runs from 4.8 to 11.2 on both axes.
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, size / 10.0, Qt::SolidLine, Qt::RoundCap));
        const qreal inset = size * 0.3;
        painter.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
        painter.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

WelcomeWindowController::WelcomeWindowController(DocumentController& documents, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::WelcomeWindowController>()), m_documents(documents)
{
    // Everything below reaches the form's widgets through m_ui, so the generated form must be
    // built first.
    m_ui->setupUi(this);
    // No title bar: the background moves the window.
    new BackgroundDrag(this);
    // No title bar, yet a normal window that takes the keyboard and can be the main one.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // StrongFocus lets the window itself receive key presses, which keyPressEvent passes to
    // keyDown.
    setFocusPolicy(Qt::StrongFocus);
    // Room for the hairline border painted around the borderless window.
    m_ui->contentLayout->setContentsMargins(1, 1, 1, 1);

    m_ui->lblIcon->setPixmap(veskIcon(QStringLiteral("vesk")).pixmap(112, 112));
    QFont welcomeFont = m_ui->lblWelcome->font();
    welcomeFont.setPointSizeF(welcomeFont.pointSizeF() * 2.0);
    welcomeFont.setWeight(QFont::Bold);
    m_ui->lblWelcome->setFont(welcomeFont);
    m_ui->lblVersion->setForegroundRole(QPalette::PlaceholderText);

    // The cross takes the palette's placeholder colour as it is now; it is drawn once and does not
    // follow later palette changes.
    m_ui->btnClose->setIcon(closeIcon(palette().color(QPalette::PlaceholderText)));
    m_ui->btnClose->setIconSize({16, 16});
    m_ui->btnClose->setFocusPolicy(Qt::NoFocus);
    connect(m_ui->btnClose, &QToolButton::clicked, this, &WelcomeWindowController::closeWindow);

    const QColor accent = palette().color(QPalette::Highlight);
    // Each action button is set up the same way from this table: its icon, its subtitle, and its
    // clicked signal connected to the member slot the pointer names.
    const struct
    {
        WelcomeActionButton* button;
        QIcon icon;
        QString subtitle;
        void (WelcomeWindowController::*slot)();
    } actions[] = {
        {m_ui->btnNewDocument, veskIcon(QStringLiteral("application-x-vesk")),
         tr("Describe a new Vagrant machine"), &WelcomeWindowController::newDocument},
        {m_ui->btnOpenDocument, templateIcon(QStringLiteral("Reveal"), accent),
         tr("Continue with a .vesk file you have"), &WelcomeWindowController::openDocument},
        {m_ui->btnGallery, WelcomeActionButton::galleryIcon(accent),
         tr("Ready-made machines to start from"), &WelcomeWindowController::openGallery},
    };
    for (const auto& action : actions) {
        action.button->setIcon(action.icon);
        action.button->setSubtitle(action.subtitle);
        connect(action.button, &QToolButton::clicked, this, action.slot);
    }

    QCheckBox* showAtLaunch = m_ui->chkShowAtLaunch;
    // The box starts from the stored setting and writes each toggle back at once, not when the
    // window closes.
    showAtLaunch->setChecked(settings::showWelcomeWindow.value());
    connect(showAtLaunch, &QCheckBox::toggled, this,
            [](bool checked) { settings::showWelcomeWindow.setValue(checked); });

    QTableWidget* table = m_ui->tableView;
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->setFocusPolicy(Qt::StrongFocus);
    // The cells' text is white on the selection, so the selection keeps its colour when the
    // window is not the active one.
    QPalette tablePalette = table->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        tablePalette.setColor(QPalette::Inactive, role, tablePalette.color(QPalette::Active, role));
    table->setPalette(tablePalette);
    // Key presses aimed at the table pass through eventFilter first, so Escape, the arrows and
    // Return reach keyDown while the table has focus.
    table->installEventFilter(this);

    // The label sits on the table's viewport in a layout of its own, so it stays centred as the
    // viewport changes size; reloadData shows it only when there are no rows.
    m_placeholder = new QLabel(tr("No Recent Documents"), table->viewport());
    m_placeholder->setObjectName(QStringLiteral("lblNoRecentDocuments"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setForegroundRole(QPalette::PlaceholderText);
    QFont placeholderFont = m_placeholder->font();
    placeholderFont.setPointSizeF(placeholderFont.pointSizeF() * 1.15);
    m_placeholder->setFont(placeholderFont);
    auto* placeholderLayout = new QVBoxLayout(table->viewport());
    placeholderLayout->addWidget(m_placeholder);

    // The platform's Close key sequence does what the close button does.
    auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &WelcomeWindowController::closeWindow);

    // Labels pass mouse presses on, so the whole background moves the window.
    for (QLabel* label : m_ui->welcomePane->findChildren<QLabel*>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    setup();
    // A tiling window manager gives the window whatever size its tile has: side by side when
    // both panes fit, the recent documents below the welcome pane when they do not.
    // Side by side only while the welcome pane keeps its texts whole.
    m_sideBySideWidth =
        m_ui->contentLayout->minimumSize().width() - m_ui->welcomePane->minimumSize().width() +
        std::max(m_ui->welcomePane->minimumSize().width(), m_ui->welcomePane->sizeHint().width());
    // Measured while stacked: the top-to-bottom minimum becomes the window's minimum, so it can
    // shrink to a narrow tile. The direction is then set back for the first resize.
    m_ui->contentLayout->setDirection(QBoxLayout::TopToBottom);
    setMinimumSize(m_ui->contentLayout->minimumSize());
    m_ui->contentLayout->setDirection(QBoxLayout::LeftToRight);
    // The first size is the layout's hint, grown to at least 760×460.
    resize(sizeHint().expandedTo(QSize(760, 460)));
}

// With a layout minimum of 500, a welcome pane minimum of 200 and a pane hint of 260,
// m_sideBySideWidth is 500 − 200 + 260 = 560: at 560 pixels the panes sit side by side, and at 559
// they stack. The direction is set before the base handler runs, so the layout works with the new
// one.
void WelcomeWindowController::resizeEvent(QResizeEvent* event)
{
    m_ui->contentLayout->setDirection(width() >= m_sideBySideWidth ? QBoxLayout::LeftToRight
                                                                   : QBoxLayout::TopToBottom);
    QWidget::resizeEvent(event);
}

// Defined here, where Ui::WelcomeWindowController is a complete type, because unique_ptr needs
// that to delete it and the header only declares it.
WelcomeWindowController::~WelcomeWindowController() = default;

QTableWidget* WelcomeWindowController::tableView() const
{
    return m_ui->tableView;
}

// The constructor calls this once; each further call would connect double-click and selection
// changes again.
void WelcomeWindowController::setup()
{
    QTableWidget* table = m_ui->tableView;
    connect(table, &QTableWidget::doubleClicked, this, &WelcomeWindowController::doubleClick);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &WelcomeWindowController::updateRowStyles);

    // The version the application registered comes first; applicationVersion() is the fallback
    // when none was set.
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = applicationVersion();
    m_ui->lblVersion->setText(tr("Version %1").arg(version));

    reloadData();
    // The table takes focus, so the arrow keys and Return work without a click first.
    table->setFocus(Qt::OtherFocusReason);
}

void WelcomeWindowController::reloadData()
{
    // The rows are made in this list's order, so a row's index in the table is its index in
    // m_recentDocuments; openSelectedDocument relies on that.
    m_recentDocuments = m_documents.recentDocuments();
    QTableWidget* table = m_ui->tableView;
    table->clearContents();
    table->setRowCount(int(m_recentDocuments.size()));
    const QString home = QDir::homePath();
    for (int row = 0; row < m_recentDocuments.size(); ++row) {
        const QString& path = m_recentDocuments.at(row);
        // The item only carries the full path as a tooltip. The visible title and subtitle come
        // from the cell widget placed over it, with the subtitle worked out against the home
        // folder.
        auto* item = new QTableWidgetItem;
        item->setToolTip(path);
        table->setItem(row, 0, item);
        auto* cell = new WelcomeWindowRecentView;
        cell->lblTitle()->setText(WelcomeWindowRecentView::titleForDocument(path));
        cell->lblSubtitle()->setText(WelcomeWindowRecentView::subtitleForDocument(path, home));
        table->setCellWidget(row, 0, cell);
    }
    m_placeholder->setVisible(m_recentDocuments.isEmpty());
    // Selecting the first row emits selectionChanged, which restyles the cells. The direct call
    // after it also covers an empty list, where nothing is selected and no signal comes.
    if (table->rowCount() > 0)
        selectRow(0);
    updateRowStyles();
}

bool WelcomeWindowController::keyDown(QKeyEvent* event)
{
    // Each key is looked at on its own, in this order, as one event may be several of them.
    const int key = event->key();
    bool handled = false;
    if (key == Qt::Key_Escape) {
        closeWindow();
        handled = true;
    }
    // row is -1 when nothing is selected, so Down starts no selection. At either end of the list,
    // Up and Down leave the row where it is but still count as handled, so the table does not act
    // on them either.
    const int row = selectedRow();
    const int count = m_ui->tableView->rowCount();
    if (key == Qt::Key_Down) {
        if (row >= 0 && row < count - 1)
            selectRow(row + 1);
        handled = true;
    }
    if (key == Qt::Key_Up) {
        if (row > 0)
            selectRow(row - 1);
        handled = true;
    }
    // Return and the keypad's Enter both open the selected document.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        openSelectedDocument();
        handled = true;
    }
    return handled;
}

void WelcomeWindowController::closeWindow()
{
    close();
}

void WelcomeWindowController::newDocument()
{
    // The reference is copied into a local before closeWindow, so the call after it does not go
    // through a member of a window that is deleted when it closes.
    DocumentController& documents = m_documents;
    closeWindow();
    documents.newDocument();
}

void WelcomeWindowController::openDocument()
{
    DocumentController& documents = m_documents;
    closeWindow();
    documents.openDocumentWithPanel(nullptr);
}

// productPage gives an empty string when the build has no site. The samples menu is a QPointer, so
// it is null when it was never set or has been deleted, and then the button does nothing. The menu
// opens at the button's bottom-left corner, in screen coordinates.
void WelcomeWindowController::openGallery()
{
    // The online gallery where the build has a site; else the samples Vesk carries.
    if (const QString gallery = productPage(QStringLiteral("/vesk/gallery/")); !gallery.isEmpty())
        Workspace::shared().openUrl(QUrl(gallery));
    else if (m_samplesMenu)
        m_samplesMenu->popup(m_ui->btnGallery->mapToGlobal(m_ui->btnGallery->rect().bottomLeft()));
}

void WelcomeWindowController::openSelectedDocument()
{
    // Nothing happens with an empty list or when no row in range is selected (selectedRow gives -1
    // for none).
    if (m_recentDocuments.isEmpty())
        return;
    const int row = selectedRow();
    if (row < 0 || row >= m_recentDocuments.size())
        return;
    // A document that no longer opens is not worth a message here; the window goes either way.
    m_documents.openDocument(m_recentDocuments.at(row));
    closeWindow();
}

void WelcomeWindowController::doubleClick()
{
    openSelectedDocument();
}

bool WelcomeWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on the table are looked at; keys that keyDown does not take go on to the
    // table's own handling.
    if (watched == m_ui->tableView && event->type() == QEvent::KeyPress &&
        keyDown(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void WelcomeWindowController::keyPressEvent(QKeyEvent* event)
{
    // Keys pressed while the window itself has focus; those keyDown leaves go on to QWidget.
    if (keyDown(event))
        return;
    QWidget::keyPressEvent(event);
}

void WelcomeWindowController::paintEvent(QPaintEvent*)
{
    // Without a frame the window needs an edge of its own against whatever lies behind it.
    QPainter painter(this);
    // The whole window is filled first, then a one-pixel frame is drawn in the Mid colour. The
    // rect shrinks by one at right and bottom so the line's last column and row fall inside the
    // widget, on the one-pixel margins the constructor left.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void WelcomeWindowController::selectRow(int row)
{
    QTableWidget* table = m_ui->tableView;
    // ClearAndSelect with Rows leaves exactly one whole row selected and makes it current; the
    // view then scrolls it into sight.
    table->setCurrentCell(row, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollToItem(table->item(row, 0));
}

int WelcomeWindowController::selectedRow() const
{
    // Gives the lowest selected row, or -1 when none is selected: with rows 3 and 1 selected it
    // gives 1.
    const QModelIndexList rows = m_ui->tableView->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows) {
        if (first < 0 || index.row() < first)
            first = index.row();
    }
    return first;
}

void WelcomeWindowController::updateRowStyles()
{
    QTableWidget* table = m_ui->tableView;
    // Rows without a WelcomeWindowRecentView cell are skipped; each other cell is emphasised while
    // its row is selected and normal otherwise.
    for (int row = 0; row < table->rowCount(); ++row) {
        auto* cell = qobject_cast<WelcomeWindowRecentView*>(table->cellWidget(row, 0));
        if (!cell)
            continue;
        const bool selected = table->selectionModel()->isRowSelected(row, QModelIndex());
        cell->setBackgroundStyle(selected ? WelcomeWindowRecentView::BackgroundStyle::Emphasized
                                          : WelcomeWindowRecentView::BackgroundStyle::Normal);
    }
}

} // namespace vesk
