/*
 * Checks how a document window answers each result of a remote update check, using a local HTTP
 * server and the scripted alert queue of an EditorWorld. initTestCase starts the shared server
 * once and derives a URL whose server is gone. It also swaps the update finder's search factory
 * for a counter, which init resets with the recorded requests before every test. Each test builds
 * a fresh EditorWorld, installs DocumentUpdates on its controller, sets server responses, queues
 * an alert answer and opens a document pointing at the server. It then waits on finished replies,
 * alerts or the review sheet. Alerts seen along the way go into m_forScreenshots, so the last
 * slot, screenshots, must run after the others, as Qt Test runs slots in declaration order.
 */
#include <QAction>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include "Fakes.h"
#include "QsciWidgets.h"

#include "DocumentController.h"
#include "DocumentUpdates.h"
#include "EditorTestSupport.h"
#include "HTTPRequests.h"
#include "LocalHttpServer.h"
#include "Settings.h"
#include "TestMain.h"
#include "TestServices.h"
#include "TestSupport.h"
#include "UpdateTestSupport.h"
#include "UserDefaults.h"
#include "VagrantHelper.h"
#include "VeskDocument.h"
#include "VeskDocumentWindowController.h"
#include "VeskViewController.h"
#include "UpdateReviewSheet.h"
#include "VeskUpdateFinder.h"
#include "WidgetTestSupport.h"
#include "Workspace.h"

using namespace vesk;
using vesk::test::EditorWorld;
using vesk::test::kOtherUUID;
using vesk::test::kUUID;
using vesk::test::LocalHttpServer;
using vesk::test::veskDocument;

namespace {

// One title covers every failing outcome, so screenshots tells those alerts apart by their
// informative text alone.
const QString kFailedTitle = QStringLiteral("Check For Updates Failed...");
const QString kNoRemoteText = QStringLiteral(
    "This Vesk document does not have a Remote URL defined, so no update check can be performed.");
const QString kMismatchText = QStringLiteral(
    "The Vesk document available at the Remote URL has a different ID than this document. To "
    "prevent updating the wrong document, Vesk does not allow updates when there is an ID "
    "mismatch. Please check with your Vesk administrator for help.");
const QString kFailedText =
    QStringLiteral("An error occurred while checking for updates. Please check your internet "
                   "connection or contact your Vesk administrator.");
const QString kInvalidText = QStringLiteral(
    "The server returned an invalid response or an invalid Vesk document, and an update cannot "
    "be performed. Please check with your Vesk administrator.");
// Expected order of the buttons on the "Update Available" alert; tests queue one of these labels
// as the scripted answer.
const QStringList kUpdateButtons{QStringLiteral("Update Now"), QStringLiteral("Ignore This Update"),
                                 QStringLiteral("Ignore All Future Updates"),
                                 QStringLiteral("Remind Me Later")};

} // namespace

// A document window's answers to each result of an update check, with scripted alerts.
class TestDocumentUpdates : public QObject
{
    Q_OBJECT

    LocalHttpServer m_server;
    // Points at a server that listened only inside initTestCase and was destroyed there, so checks
    // against it are expected to fail with the connection error text.
    QUrl m_refused;
    // Incremented by the search factory each time the update finder starts a search; reset in init
    // so each test counts from zero.
    int m_searches = 0;
    // Kept across tests on purpose; screenshots consumes it and needs at least six entries.
    QList<Alert> m_forScreenshots;

    // Absolute URL string on the shared server for a path such as "/web.vesk".
    QString url(const QString& path) const { return m_server.url(path).toString(); }

    /// Waits until the shared HTTP layer has delivered `count` replies.
    void waitForReplies(QSignalSpy& replies, int count)
    {
        // QTRY_COMPARE polls while spinning the event loop. The extra processEvents pass lets work
        // queued in reaction to the last reply run before the caller inspects alerts.
        QTRY_COMPARE(int(replies.size()), count);
        QCoreApplication::processEvents();
    }

    // Polls for up to 10 s for a visible UpdateReviewSheet under the document's window and returns
    // nullptr when none appears, so callers QVERIFY the result.
    static UpdateReviewSheet* waitForReview(VeskDocument* document)
    {
        UpdateReviewSheet* sheet = nullptr;
        [[maybe_unused]] const bool shown = QTest::qWaitFor(
            [&] {
                sheet = document->window()->findChild<UpdateReviewSheet*>();
                return sheet && sheet->isVisible();
            },
            10000);
        // The qWaitFor result is ignored, so visibility is checked again here; a sheet that exists
        // but is hidden counts as not shown.
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }

    // Writes the bytes into the world's "docs" folder and opens them through the controller, the
    // path on which the automatic check on opening runs.
    VeskDocument* openDocument(EditorWorld& world, const QByteArray& bytes,
                               const QString& name = QStringLiteral("web.vesk"))
    {
        const QString path = world.folder(QStringLiteral("docs")) + u'/' + name;
        test::writeFile(path, bytes);
        return world.controller().openDocument(path);
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::giveServiceAddresses();
        QVERIFY(m_server.listen());
        LocalHttpServer closed;
        QVERIFY(closed.listen());
        // `closed` goes out of scope when this function returns, leaving m_refused with nothing
        // listening behind it.
        m_refused = closed.url(QStringLiteral("/web.vesk"));
        // Searches started after an "Update Available" answer are counted, not run.
        VeskUpdateFinder::sharedInstance().setSearchFactory([this] {
            ++m_searches;
            return std::make_unique<FakeDesktopSearch>(QStringList{});
        });
    }
    void init()
    {
        m_server.clearRequests();
        m_searches = 0;
    }

    // Each row gives a server path, the string "refused" for m_refused, or empty for no remote
    // URL, along with the bytes served and the expected alert. The local copy is kUUID at revision
    // 4, so remote revisions 4 and 3 both mean no update, and kOtherUUID at 9 is rejected as a
    // mismatch despite being newer.
    void manualAndAutomaticAnswers_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("no update")
            << QStringLiteral("/same.vesk") << veskDocument(kUUID, 4, std::nullopt)
            << QStringLiteral("No Update Available")
            << QStringLiteral("There are no updates available for this Vesk document.");
        QTest::newRow("lower revision")
            << QStringLiteral("/lower.vesk") << veskDocument(kUUID, 3, std::nullopt)
            << QStringLiteral("No Update Available")
            << QStringLiteral("There are no updates available for this Vesk document.");
        QTest::newRow("mismatched UUID")
            << QStringLiteral("/other.vesk") << veskDocument(kOtherUUID, 9, std::nullopt)
            << kFailedTitle << kMismatchText;
        // "refused" is a marker mapped to m_refused below; no response is registered for it.
        QTest::newRow("request failed")
            << QStringLiteral("refused") << QByteArray() << kFailedTitle << kFailedText;
        // Served with status 404, because the body starts with "<html" (see the setResponse call
        // below).
        QTest::newRow("HTML error page")
            << QStringLiteral("/page.vesk") << QByteArray("<html><h1>404</h1></html>")
            << kFailedTitle << kInvalidText;
        // An empty remote leaves the document without a remote URL, so no request is ever sent.
        QTest::newRow("no remote URL")
            << QString() << QByteArray() << kFailedTitle << kNoRemoteText;
    }
    void manualAndAutomaticAnswers()
    {
        QFETCH(QString, remote);
        QFETCH(QByteArray, served);
        QFETCH(QString, title);
        QFETCH(QString, text);
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        // Stays nullopt for the empty row, so veskDocument writes no remote URL.
        std::optional<QString> remoteURL;
        if (remote == QStringLiteral("refused"))
            remoteURL = m_refused.toString();
        else if (!remote.isEmpty())
            remoteURL = url(remote);
        // Only non-empty bodies are registered; an "<html" body gets 404, anything else 200.
        if (!served.isEmpty())
            m_server.setResponse(remote, LocalHttpServer::Response::text(
                                             served, served.startsWith("<html") ? 404 : 200));
        QSignalSpy replies(HTTPRequests::shared().manager(), &QNetworkAccessManager::finished);
        // One reply per check when there is a remote URL, none otherwise; waiting for zero passes
        // at once.
        const int expectedReplies = remoteURL ? 1 : 0;

        // Opening from a file checks automatically: silent for every result but news.
        VeskDocument* document = openDocument(world, veskDocument(kUUID, 4, remoteURL));
        QVERIFY(document);
        waitForReplies(replies, expectedReplies);
        QCOMPARE(world.alerts.count(), 0);

        // The menu command checks on request and answers.
        test::control<QAction>(document, QStringLiteral("actionCheckForDocumentUpdates"))
            ->trigger();
        // The manual check adds a second reply, giving 2 in total for rows with a URL and still 0
        // for the row without one.
        waitForReplies(replies, 2 * expectedReplies);
        QTRY_COMPARE(world.alerts.count(), 1);
        const Alert& alert = world.alerts.last();
        QCOMPARE(alert.messageText, title);
        QCOMPARE(alert.informativeText, text);
        // All six rows, including "No Update Available", share a single OK button and the Warning
        // icon.
        QCOMPARE(alert.buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(alert.icon, QMessageBox::Warning);
        // No row produces "Update Available", so the finder never starts a search.
        QCOMPARE(m_searches, 0);
        // The refused and no-remote rows have no path on the shared server; every other row must
        // have been fetched twice, once per check.
        if (remote != QStringLiteral("refused") && !remote.isEmpty())
            QCOMPARE(m_server.requestsFor(remote).size(), 2);
        m_forScreenshots.append(alert);
    }

    // Remote revision 5 beats local 4, so the automatic check on opening is not silent.
    void updateAvailableIsShownAfterOpening()
    {
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        m_server.setResponse(QStringLiteral("/web.vesk"),
                             LocalHttpServer::Response::text(veskDocument(kUUID, 5, std::nullopt)));
        // Queued before opening, because the alert is raised during the automatic check that
        // opening starts.
        world.alerts.answer(QStringLiteral("Remind Me Later"));
        VeskDocument* document =
            openDocument(world, veskDocument(kUUID, 4, url(QStringLiteral("/web.vesk"))));
        QVERIFY(document);
        QTRY_COMPARE(world.alerts.count(), 1);
        const Alert& alert = world.alerts.last();
        QCOMPARE(alert.messageText, QStringLiteral("Update Available"));
        QCOMPARE(alert.informativeText,
                 QStringLiteral("Version 5 of this Vesk document is available. You have version 4. "
                                "Would you like to update now? You can also choose to ignore this "
                                "update or ignore all future updates."));
        QCOMPARE(alert.buttons, kUpdateButtons);
        QCOMPARE(alert.icon, QMessageBox::Warning);
        // The answer to "Update Available" starts exactly one finder search.
        QCOMPARE(m_searches, 1);
        m_forScreenshots.append(alert);

        // "Remind Me Later" stored nothing: the next check offers it again.
        QVERIFY(UserDefaults::standard().dictionaryForKey(settings::updateIgnores.key()).isEmpty());
        document->checkForDocumentUpdates();
        QTRY_COMPARE(world.alerts.count(), 2);
        QCOMPARE(world.alerts.last().messageText, QStringLiteral("Update Available"));
        // Each "Update Available" answer starts a search, bringing the count to 2.
        QCOMPARE(m_searches, 2);
    }

    void updateNowTakesTheRemoteCopyAndSavesIt()
    {
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        // The remote copy names a different remote URL. Both paths serve the same revision 5
        // bytes, so a later check under the new URL finds nothing newer.
        const QString newRemote = url(QStringLiteral("/moved.vesk"));
        const QByteArray remoteCopy =
            veskDocument(kUUID, 5, newRemote, QStringLiteral("ubuntu/jammy64"));
        m_server.setResponse(QStringLiteral("/web.vesk"),
                             LocalHttpServer::Response::text(remoteCopy));
        m_server.setResponse(QStringLiteral("/moved.vesk"),
                             LocalHttpServer::Response::text(remoteCopy));
        world.alerts.answer(QStringLiteral("Update Now"));
        // In the home folder: the finder checks it too.
        QTemporaryDir home(QDir::homePath() + QStringLiteral("/docs-XXXXXX"));
        const QString path = home.filePath(QStringLiteral("web.vesk"));
        QVERIFY(test::writeFile(path, veskDocument(kUUID, 4, url(QStringLiteral("/web.vesk")))));
        VeskDocument* document = world.controller().openDocument(path);
        QVERIFY(document);
        UpdateReviewSheet* review = waitForReview(document);
        QVERIFY(review);
        // Both warnings are expected: the copy came over plain http, and it moves the remote URL,
        // with %1 the new URL and %2 the current one.
        QCOMPARE(review->warnings(),
                 QStringLiteral("This update came over an unprotected connection (http): anyone "
                                "between this computer and the server could have changed it.\n"
                                "The update changes the Remote URL, where later updates come "
                                "from, to “%1” (now “%2”).")
                     .arg(newRemote, url(QStringLiteral("/web.vesk"))));
        review->updateButton()->click();
        // The review sheet's update button leads to the success alert as the second alert
        // recorded.
        QTRY_COMPARE(world.alerts.count(), 2);
        QCOMPARE(world.alerts.titles(),
                 (QStringList{QStringLiteral("Update Available"),
                              QStringLiteral("Document Updated Successfully")}));
        QCOMPARE(world.alerts.last().informativeText,
                 QStringLiteral("This Vesk document has been updated to version 5. You'll need to "
                                "export your Vagrantfile and Reload and/or Provision your virtual "
                                "machine for the new changes to take effect."));
        QCOMPARE(world.alerts.last().buttons, QStringList{QStringLiteral("OK")});
        m_forScreenshots.append(world.alerts.last());
        // Still 1: the success alert is not an "Update Available" answer, so it starts no search.
        QCOMPARE(m_searches, 1);

        // Model, fields and file are the remote copy's; the document is saved.
        QCOMPARE(document->dataModel()->revision(), std::optional<int>(5));
        QCOMPARE(document->dataModel()->boxName(),
                 std::optional<QString>(QStringLiteral("ubuntu/jammy64")));
        QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtRemoteURL"))->text(),
                 newRemote);
        QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtRevisionNumber"))->text(),
                 QStringLiteral("5"));
        QVERIFY(!document->isDocumentEdited());
        DataModel saved;
        // A fresh DataModel loaded from the file on disk proves that the written bytes, not just
        // the in-memory model, carry revision 5, the new URL and the new box.
        QVERIFY(saved.loadData(test::readFile(*document->fileName())));
        QCOMPARE(saved.revision(), std::optional<int>(5));
        QCOMPARE(saved.remoteURL(), std::optional<QString>(newRemote));
        QCOMPARE(saved.boxName(), std::optional<QString>(QStringLiteral("ubuntu/jammy64")));
        // Taking an update runs no command through the world's runner.
        QVERIFY(world.runner().calls.isEmpty());

        // The new model is observed, and later checks use the new remote URL.
        document->dataModel()->setPortForwards({PortForward{1, 2}});
        QVERIFY(document->isDocumentEdited());
        // The finder's search after the answer checks the saved document too, once.
        QTRY_COMPARE(m_server.requestsFor(QStringLiteral("/moved.vesk")).size(), 1);
        document->checkForDocumentUpdates();
        QTRY_COMPARE(world.alerts.count(), 3);
        QCOMPARE(world.alerts.last().messageText, QStringLiteral("No Update Available"));
        // The manual check uses the saved remote URL, adding the second request to "/moved.vesk"
        // and answering "No Update Available" since revision 5 is current.
        QCOMPARE(m_server.requestsFor(QStringLiteral("/moved.vesk")).size(), 2);
    }

    // What a hostile or intercepted server sends is shown before anything is replaced: the
    // code first, the new remote URL and the plain connection said apart; Cancel leaves the
    // file byte for byte and the window as it was. Taken, the new code asks before it runs.
    void updateIsReviewedBeforeItReplacesTheDocument()
    {
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        QByteArray hostile = veskDocument(kUUID, 5, QStringLiteral("http://evil.test/w.vesk"));
        // Drops the closing brace of the JSON object so extra fields can be appended before a
        // brace is written back; this relies on veskDocument ending with "}".
        hostile.chop(1);
        hostile += ",\"preamble\":\"system('id > /tmp/owned')\",\"syncedDirectories\":"
                   "[{\"host\":\"~\",\"guest\":\"/hosthome\"}]}";
        m_server.setResponse(QStringLiteral("/team.vesk"),
                             LocalHttpServer::Response::text(hostile));
        const QByteArray local = veskDocument(kUUID, 4, url(QStringLiteral("/team.vesk")));
        world.alerts.answer(QStringLiteral("Update Now"));
        const QString path = world.folder(QStringLiteral("docs")) + QStringLiteral("/team.vesk");
        QVERIFY(test::writeFile(path, local));
        // Marks the local document's code as allowed, so the test can show that taking the update
        // withdraws that permission.
        test::allowDocumentCode(path);
        VeskDocument* document = world.controller().openDocument(path);
        QVERIFY(document);
        UpdateReviewSheet* review = waitForReview(document);
        QVERIFY(review);
        // Cancel is the default button, so pressing Enter on the sheet leaves the document
        // untouched.
        QVERIFY(review->cancelButton()->isDefault());
        QVERIFY(review->warnings().contains(QStringLiteral("unprotected connection (http)")));
        QVERIFY(review->warnings().contains(QStringLiteral("“http://evil.test/w.vesk”")));
        DataModel update;
        QVERIFY(update.loadData(hostile));
        // changes() compares the current model with the update and lists preamble, shared folders,
        // then revision as label, old value, new value. The changed remote URL is not among them;
        // it is reported through warnings() above.
        QCOMPARE(UpdateReviewSheet::changes(*document->dataModel(), update),
                 (QList<UpdateReviewSheet::Change>{
                     {QStringLiteral("Ruby run on this computer before the configuration"),
                      QStringLiteral("(none)"), QStringLiteral("system('id > /tmp/owned')")},
                     {QStringLiteral("Folders of this computer shared with the machine"),
                      QStringLiteral("(none)"), QStringLiteral("~  →  /hosthome")},
                     {QStringLiteral("Revision"), QStringLiteral("4"), QStringLiteral("5")}}));
        QVERIFY(review->changesView()->toPlainText().contains(
            QStringLiteral("system('id > /tmp/owned')")));
        test::saveScreenshot(review, QStringLiteral("update-review-sheet"));

        review->cancelButton()->click();
        // A short wait gives any handling of Cancel a chance to run before the file, model and
        // edited state are compared with their earlier values.
        QTest::qWait(100);
        QCOMPARE(test::readFile(*document->fileName()), local);
        QCOMPARE(document->dataModel()->revision(), std::optional<int>(4));
        QVERIFY(!document->isDocumentEdited());
        // Only the first alert was recorded: cancelling the review raises no success alert.
        QCOMPARE(world.alerts.titles(), QStringList{QStringLiteral("Update Available")});

        // Taken this time: the new code is not the code the user allowed.
        QVERIFY(document->codeIsAllowed());
        world.alerts.answer(QStringLiteral("Update Now"));
        document->checkForDocumentUpdates();
        review = waitForReview(document);
        QVERIFY(review);
        review->updateButton()->click();
        QTRY_COMPARE(document->dataModel()->revision(), std::optional<int>(5));
        // The taken update brings a different preamble, so the earlier allowance no longer
        // applies.
        QVERIFY(!document->codeIsAllowed());
        // Even with new code in the model, nothing ran through the runner.
        QVERIFY(world.runner().calls.isEmpty());
    }

    // The remote copy is taken whole: what it lacks (here a preamble and a remote URL) does not
    // survive from the old document. When the save after it fails, the document stays edited.
    void updateNowTakesTheRemoteCopyWhole_data()
    {
        QTest::addColumn<bool>("saveFails");
        QTest::newRow("saved") << false;
        QTest::newRow("save fails") << true;
    }
    void updateNowTakesTheRemoteCopyWhole()
    {
        QFETCH(bool, saveFails);
        EditorWorld world;
        // 60 * 60 * 1000 ms is one hour, which keeps autosave from writing in between, so only the
        // save done by the update is observed.
        world.controller().setAutosaveDelay(60 * 60 * 1000);
        DocumentUpdates::install(world.controller());
        m_server.setResponse(QStringLiteral("/bare.vesk"),
                             LocalHttpServer::Response::text(veskDocument(
                                 kUUID, 9, std::nullopt, QStringLiteral("ubuntu/noble64"))));
        QByteArray local = veskDocument(kUUID, 4, url(QStringLiteral("/bare.vesk")));
        // Same brace trick as above, giving the local copy a preamble that the remote copy lacks.
        local.chop(1);
        local += ",\"preamble\":\"# local preamble\"}";
        // In the failing row the "doomed" folder is later replaced by a file.
        const QString folder =
            world.folder(saveFails ? QStringLiteral("doomed") : QStringLiteral("docs"));
        const QString path = folder + QStringLiteral("/bare.vesk");
        test::writeFile(path, local);
        world.alerts.answer(QStringLiteral("Update Now"));
        VeskDocument* document = world.controller().openDocument(path);
        QVERIFY(document);
        QCOMPARE(test::control<QsciScintilla>(document, QStringLiteral("acePreamble"))->text(),
                 QStringLiteral("# local preamble"));
        UpdateReviewSheet* review = waitForReview(document);
        QVERIFY(review);
        // Done after the review sheet appears and before the click, so opening the file works but
        // the save that follows the update cannot.
        if (saveFails) {
            // The folder becomes a plain file: nothing can be written there any more.
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(test::writeFile(folder, "not a folder"));
        }
        review->updateButton()->click();
        // At least two alerts are awaited, because the second one differs between the rows.
        QTRY_VERIFY(world.alerts.count() >= 2);
        QCOMPARE(document->vcVesk()->txtBoxName()->text(), QStringLiteral("ubuntu/noble64"));
        QCOMPARE(test::control<QsciScintilla>(document, QStringLiteral("acePreamble"))->text(),
                 QString());
        QCOMPARE(test::control<QLineEdit>(document, QStringLiteral("txtRemoteURL"))->text(),
                 QString());
        if (saveFails) {
            // The second alert is the save failure in place of the success alert, and the edited
            // state records the unsaved replacement.
            QCOMPARE(world.alerts.titles().value(1),
                     QStringLiteral("The document “bare.vesk” could not be saved."));
            QVERIFY(document->isDocumentEdited());
        } else {
            QCOMPARE(world.alerts.titles().value(1),
                     QStringLiteral("Document Updated Successfully"));
            // The saved JSON holds no preamble and no remote URL, since neither survives from the
            // old document.
            const QJsonObject saved = QJsonDocument::fromJson(test::readFile(path)).object();
            QCOMPARE(saved[QStringLiteral("preamble")].toString(), QString());
            QCOMPARE(saved[QStringLiteral("remoteURL")].toString(), QString());
            QCOMPARE(saved[QStringLiteral("boxName")].toString(), QStringLiteral("ubuntu/noble64"));
        }
    }

    // `stored` is the revision kept under the document's UUID, and `offeredAgainFrom` is the first
    // revision offered again. "Ignore This Update" stores 5, so 6 is offered; "Ignore All Future
    // Updates" stores 999999999, so only 1000000000 is.
    void ignoreButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("offeredAgainFrom");
        QTest::newRow("Ignore This Update")
            << QStringLiteral("Ignore This Update") << qint64(5) << qint64(6);
        QTest::newRow("Ignore All Future Updates") << QStringLiteral("Ignore All Future Updates")
                                                   << qint64(999999999) << qint64(1000000000);
    }
    void ignoreButtons()
    {
        QFETCH(QString, button);
        QFETCH(qint64, stored);
        QFETCH(qint64, offeredAgainFrom);
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        m_server.setResponse(QStringLiteral("/web.vesk"),
                             LocalHttpServer::Response::text(veskDocument(kUUID, 5, std::nullopt)));
        world.alerts.answer(button);
        VeskDocument* document =
            openDocument(world, veskDocument(kUUID, 4, url(QStringLiteral("/web.vesk"))));
        QTRY_COMPARE(world.alerts.count(), 1);
        // The ignore setting is a map from document UUID to the highest ignored revision.
        QCOMPARE(UserDefaults::standard().dictionaryForKey(settings::updateIgnores.key()),
                 (QVariantMap{{kUUID, stored}}));
        QCOMPARE(m_searches, 1);
        // Ignoring an update changes preferences only, never the document.
        QVERIFY(!document->isDocumentEdited());

        // A manual check of the ignored revision says there is none.
        document->checkForDocumentUpdates();
        QTRY_COMPARE(world.alerts.count(), 2);
        // Even a manual check treats a remote revision equal to the stored one as no update.
        QCOMPARE(world.alerts.last().messageText, QStringLiteral("No Update Available"));

        // Serving one revision above the stored value makes the update appear again.
        m_server.setResponse(
            QStringLiteral("/web.vesk"),
            LocalHttpServer::Response::text(veskDocument(kUUID, offeredAgainFrom, std::nullopt)));
        world.alerts.answer(QStringLiteral("Remind Me Later"));
        document->checkForDocumentUpdates();
        QTRY_COMPARE(world.alerts.count(), 3);
        QCOMPARE(world.alerts.last().messageText, QStringLiteral("Update Available"));
    }

    // The sheet's fields take effect at the next check, even unsaved.
    void revisionFieldOfLettersMakesAnyRevisionNewer()
    {
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        m_server.setResponse(QStringLiteral("/one.vesk"),
                             LocalHttpServer::Response::text(veskDocument(kUUID, 1, std::nullopt)));
        QSignalSpy replies(HTTPRequests::shared().manager(), &QNetworkAccessManager::finished);
        // This copy has no remote URL, so opening sends no request.
        VeskDocument* document = openDocument(world, veskDocument(kUUID, 1, std::nullopt));
        QVERIFY(document);
        QCOMPARE(replies.size(), 0);
        document->editRemoteURL();
        test::typeInto(test::control<QLineEdit>(document, QStringLiteral("txtRemoteURL")),
                       url(QStringLiteral("/one.vesk")));
        // A revision of letters, per the informative text checked below, counts as version 0, so
        // remote revision 1 is newer.
        test::typeInto(test::control<QLineEdit>(document, QStringLiteral("txtRevisionNumber")),
                       QStringLiteral("abc"));
        document->saveRemoteURL();
        // The document is edited but not saved; the check below still uses the values typed into
        // the sheet.
        QVERIFY(document->isDocumentEdited());
        world.alerts.answer(QStringLiteral("Remind Me Later"));
        document->checkForDocumentUpdates();
        QTRY_COMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().messageText, QStringLiteral("Update Available"));
        QVERIFY(
            world.alerts.last().informativeText.contains(QStringLiteral("You have version 0.")));
    }

    void remoteURLSheetSaveAndHelp()
    {
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        QSignalSpy replies(HTTPRequests::shared().manager(), &QNetworkAccessManager::finished);
        // Pointed at m_refused, so the silent check on opening fails without an alert.
        VeskDocument* document = openDocument(world, veskDocument(kUUID, 3, m_refused.toString()));
        QVERIFY(document);
        waitForReplies(replies, 1); // the silent check on opening
        document->editRemoteURL();
        QVERIFY(test::control<QDialog>(document, QStringLiteral("sheetRemoteURL"))->isVisible());
        auto* save = test::control<QDialog>(document, QStringLiteral("sheetRemoteURL"))
                         ->findChild<QPushButton*>(QStringLiteral("btnSaveRemoteURL"));
        QVERIFY(save);
        // Saving an unchanged sheet closes it and leaves the document unedited.
        save->click();
        QVERIFY(!test::control<QDialog>(document, QStringLiteral("sheetRemoteURL"))->isVisible());
        QVERIFY(!document->isDocumentEdited()); // nothing changed

        document->editRemoteURL();
        test::typeInto(test::control<QLineEdit>(document, QStringLiteral("txtRevisionNumber")),
                       QStringLiteral("4"));
        save->click();
        // Changing only the revision field is enough to mark the document edited.
        QVERIFY(document->isDocumentEdited());

        auto* help = test::control<QDialog>(document, QStringLiteral("sheetRemoteURL"))
                         ->findChild<QToolButton*>(QStringLiteral("btnRemoteURLHelp"));
        QVERIFY(help);
        // The help button opens a link through the world's workspace fake, which records a single
        // openUrl call.
        help->click();
        QCOMPARE(world.workspace().calls.size(), 1);
        QCOMPARE(world.workspace().calls.first().kind, QStringLiteral("openUrl"));
    }

    void newDocumentIsNotCheckedAutomatically()
    {
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        QSignalSpy replies(HTTPRequests::shared().manager(), &QNetworkAccessManager::finished);
        VeskDocument* document = world.controller().newDocument();
        QVERIFY(document);
        // A short wait gives a would-be automatic check time to send its request.
        QTest::qWait(50);
        QCOMPARE(replies.size(), 0);
        QCOMPARE(world.alerts.count(), 0);
        document->checkForDocumentUpdates();
        // Compared without QTRY: the no-remote answer is raised during the call itself, with no
        // network round trip.
        QCOMPARE(world.alerts.count(), 1);
        QCOMPARE(world.alerts.last().informativeText, kNoRemoteText);
    }

    void closedDocumentHearsNothing()
    {
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        LocalHttpServer::Response slow =
            LocalHttpServer::Response::text(veskDocument(kUUID, 9, std::nullopt));
        // The 200 ms delay keeps the request pending while the document closes.
        slow.delayMs = 200;
        m_server.setResponse(QStringLiteral("/slow.vesk"), slow);
        QSignalSpy replies(HTTPRequests::shared().manager(), &QNetworkAccessManager::finished);
        VeskDocument* document =
            openDocument(world, veskDocument(kUUID, 1, url(QStringLiteral("/slow.vesk"))));
        QVERIFY(document);
        // Waiting for the server to see the request ensures the check is in flight before closing.
        QTRY_COMPARE(m_server.requestsFor(QStringLiteral("/slow.vesk")).size(), 1);
        bool closed = false;
        // The callback receives true when the close goes through; nothing blocks it here since the
        // document is unedited.
        document->close([&](bool c) { closed = c; });
        QVERIFY(closed);
        // The reply still arrives after the close, yet no alert is shown for the closed document.
        waitForReplies(replies, 1);
        QCOMPARE(world.alerts.count(), 0);
    }

    void screenshots()
    {
        // The six rows of manualAndAutomaticAnswers alone supply six entries; later tests add
        // more.
        QVERIFY(m_forScreenshots.size() >= 6);
        EditorWorld world;
        DocumentUpdates::install(world.controller());
        VeskDocument* document = world.controller().newDocument();
        QSet<QString> names;
        for (const Alert& alert : std::as_const(m_forScreenshots)) {
            // Titles become file names, for example "No Update Available" gives
            // "update-alert-no-update-available" and "Check For Updates Failed..." loses its dots
            // to give "update-alert-check-for-updates-failed".
            QString name = QStringLiteral("update-alert-") +
                           alert.messageText.toLower().remove(u'.').replace(u' ', u'-');
            if (alert.messageText == kFailedTitle) {
                // Every failure shares one title, so a suffix chosen from the informative text
                // keeps their images apart.
                name += alert.informativeText == kNoRemoteText   ? QStringLiteral("-no-remote-url")
                        : alert.informativeText == kMismatchText ? QStringLiteral("-mismatch")
                        : alert.informativeText == kFailedText   ? QStringLiteral("-offline")
                                                                 : QStringLiteral("-invalid");
            }
            // Repeated alerts, such as the two no-update rows, are drawn once.
            if (names.contains(name))
                continue;
            names.insert(name);
            // Builds the box as AlertPresenter would show it; it is deleted here once captured.
            QMessageBox* box = AlertPresenter::createMessageBox(document->window(), alert);
            box->adjustSize();
            const QString path = test::saveScreenshot(box, name);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            delete box;
        }
        // Seven distinct names: no update, the four failure kinds, update available and updated
        // successfully.
        QCOMPARE(names.size(), 7);
    }
};

VESK_TEST(TestDocumentUpdates)
#include "TestDocumentUpdates.moc"
