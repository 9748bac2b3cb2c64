#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QUrl>

class QLineEdit;
class QWebEngineLoadingInfo;
class QWebEngineView;

namespace Ui {
class BoxPicker;
}

namespace vesk {

/// The box picker sheet of a document window: the public box catalogue in an embedded browser.
/// Following a link to a box page fills in that box's name and closes the sheet; every other
/// page loads normally so the user can search and browse. A box brings its own Vagrantfile, so
/// only the user chooses one: a box page counts when the main frame goes there right after the
/// user clicked (or pressed a key) in the page; a page or a frame that goes there by itself
/// chooses nothing. The browser (and with it the browser
/// process) is only created the first time the sheet is shown.
class BoxPicker : public QDialog
{
    Q_OBJECT

public:
    /// A window-modal sheet on `parent` (the document window).
    explicit BoxPicker(QWidget* parent = nullptr);
    ~BoxPicker() override;

    /// The box name of a catalogue address ("https://host/owner/boxes/name" gives "owner/name"),
    /// or nothing when the address is not a box page. Every "https://" is removed and the rest is
    /// split at each "/": four parts with "boxes" third make a box page; the fourth part is taken
    /// whole, so a query or fragment stays with the name. The registry's box pages,
    /// "http(s)://host/vagrant/discover/owner/name", give "owner/name" as well.
    static std::optional<QString> boxNameFromUrl(const QUrl& url);

    /// The catalogue host of this build.
    static QUrl defaultCatalogueHost();
    /// The catalogue's search page on `host`: the build's search path, by default
    /// "/boxes/search?provider=virtualbox".
    static QUrl searchPageUrl(const QUrl& host);

    /// Where the catalogue is found; the build's host unless set (tests use a local server).
    QUrl catalogueHost() const;
    void setCatalogueHost(const QUrl& host);
    QUrl searchPageUrl() const;

    /// The field that receives a chosen box name; may be null.
    QLineEdit* boxNameField() const;
    void setBoxNameField(QLineEdit* field);

public Q_SLOTS:
    /// Closes the sheet without touching the box name.
    void cancelBox();
    void done(int result) override;

Q_SIGNALS:
    /// A box page was followed: `boxName` is already in the box-name field and the sheet closed.
    void boxChosen(const QString& boxName);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createWebView();
    void load(const QUrl& url);
    void chooseBoxName(const QString& boxName);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    void showBusy(bool busy);
    /// Whether the user's own click or key came just now; either way it is used up, so that
    /// one click leads to at most one page.
    bool takeUserAction();

    std::unique_ptr<Ui::BoxPicker> ui;
    QWebEngineView* m_webView = nullptr;
    QPointer<QLineEdit> m_boxNameField;
    QUrl m_catalogueHost;
    QUrl m_failedUrl;
    QElapsedTimer m_userActed;
};

} // namespace vesk
