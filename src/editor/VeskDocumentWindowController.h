#pragma once

#include <functional>
#include <memory>

#include <QMainWindow>
#include <QPointer>

class QFrame;
class QLabel;

namespace Ui {
class VeskDocumentWindowController;
}

namespace vesk {

class ExportProgressSheet;
class PortForwardSheet;
class PreambleSheet;
class RemoteURLSheet;
class SyncedDirectorySheet;
class VeskDocument;

/// The document window: the three tabs, the menus and the toolbar, the banner above the tabs,
/// the status line and the sheets, every command connected to its document. The document
/// decides what the commands do; the window only shows.
class VeskDocumentWindowController : public QMainWindow
{
    Q_OBJECT

public:
    explicit VeskDocumentWindowController(VeskDocument* document);
    ~VeskDocumentWindowController() override;

    /// Asked when the user closes the window; the handler decides (possibly later, after an
    /// alert) and closes the window itself through `closeWithoutAsking`.
    void setCloseRequestHandler(std::function<void()> handler)
    {
        m_closeRequested = std::move(handler);
    }
    void closeWithoutAsking();

    /// Places a tab's view in the window; the views stay stacked there.
    void addViewToContainer(QWidget* view);
    /// Shows the tab of `view`, its button marked and titled in the title colour.
    void showView(QWidget* view);

    /// The title bar: `title` with the edited mark, and the file it stands for.
    void setDocumentTitle(const QString& title, const QString& filePath);

    /// The line above the tabs that says what happened to the document behind the user's back.
    void showBanner(const QString& text);
    void hideBanner();
    /// The line at the foot of the window that says what a command did ("Exported ...").
    void showStatus(const QString& text);
    /// A line that stays until it is taken back (empty text) or another one replaces it.
    void showLastingStatus(const QString& text);

    PreambleSheet* preambleSheet() const { return m_preambleSheet; }
    RemoteURLSheet* remoteURLSheet() const { return m_remoteURLSheet; }
    ExportProgressSheet* exportProgressSheet() const { return m_exportProgressSheet; }
    PortForwardSheet* portForwardSheet() const { return m_portForwardSheet; }
    SyncedDirectorySheet* syncedDirectorySheet() const { return m_syncedDirectorySheet; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildTabs();
    void buildSheets();
    void buildMenusAndToolbar();
    void buildBanner();

    VeskDocument* m_document;
    std::unique_ptr<Ui::VeskDocumentWindowController> m_ui;
    std::function<void()> m_closeRequested;
    bool m_closing = false;
    PreambleSheet* m_preambleSheet = nullptr;
    RemoteURLSheet* m_remoteURLSheet = nullptr;
    ExportProgressSheet* m_exportProgressSheet = nullptr;
    PortForwardSheet* m_portForwardSheet = nullptr;
    SyncedDirectorySheet* m_syncedDirectorySheet = nullptr;
    QFrame* m_banner = nullptr;
    QLabel* m_bannerLabel = nullptr;
};

} // namespace vesk
