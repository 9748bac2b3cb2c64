#include <functional>

#include <QListView>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "BoxPickerSupport.h"
#include "InstalledBoxes.h"
#include "LocalHttpServer.h"
#include "OutputWindowController.h"
#include "Settings.h"
#include "TestMain.h"
#include "VagrantHelper.h"

// The sheet a document window shows: the catalogue runs in the picker program (a process of its
// own, with the browser engine), and the chosen name comes back on its standard output.
class TestBoxPickerSheet : public QObject
{
    Q_OBJECT

    CatalogueServer m_server;
    QTemporaryDir m_vagrantHome;

    QString boxes() const { return m_vagrantHome.filePath(QStringLiteral("boxes")); }
    // A box for the test provider, as `vagrant box add` takes it: a tar archive with its
    // metadata.
    QString boxFile() const
    {
        const QString folder = m_vagrantHome.filePath(QStringLiteral("box-contents"));
        const QString file = m_vagrantHome.filePath(QStringLiteral("fake.box"));
        if (!QFile::exists(file)) {
            test::writeFile(folder + QStringLiteral("/metadata.json"),
                            R"({"provider":"vesk_fake"})");
            QProcess::execute(QStringLiteral("tar"),
                              {QStringLiteral("-czf"), file, QStringLiteral("-C"), folder,
                               QStringLiteral("metadata.json")});
        }
        return file;
    }
    static QStringList listed(const QAbstractItemView* list)
    {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            names.append(list->model()->index(row, 0).data(InstalledBoxes::NameRole).toString());
        return names;
    }

    // Clicks the picker program's window on the real display as the user does, until `done`
    // (the page may still be loading or drawing when the window first shows).
    static bool clickPickerUntil(const std::function<bool()>& done)
    {
        for (int attempt = 0; attempt < 60 && !done(); ++attempt) {
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("search"), QStringLiteral("--name"),
                               QStringLiteral("Choose a Box"), QStringLiteral("mousemove"),
                               QStringLiteral("--window"), QStringLiteral("%1"),
                               QStringLiteral("200"), QStringLiteral("150"),
                               QStringLiteral("click"), QStringLiteral("1")});
            QTest::qWait(1000);
        }
        return done();
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::useTestVagrantEnvironment();
        // The catalogue and the boxes are served on loopback: no proxy in the way.
        qunsetenv("http_proxy");
        qunsetenv("https_proxy");
        // Before the application's box list is made, so that it follows this home.
        qputenv("VAGRANT_HOME", m_vagrantHome.path().toUtf8());
        QVERIFY(test::writeFile(boxes() + QStringLiteral("/local-VAGRANTSLASH-one/0/vesk_fake/"
                                                         "metadata.json"),
                                R"({"provider":"vesk_fake"})"));
        QVERIFY(m_server.listen());
        m_server.setWholePageIsABox(true);
        BoxPickerSheet::setPickerProgram(
            QStringLiteral(VESK_BINARY_DIR "/src/app/libexec/vesk-boxpicker"));
    }

    void nameComesBackFromThePickerProgram()
    {
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        BoxPickerSheet sheet(&window);
        sheet.setBoxNameField(field);
        sheet.setCatalogueHost(m_server.host());
        QSignalSpy chosen(&sheet, &BoxPickerSheet::boxChosen);
        sheet.open();
        QVERIFY(sheet.statusText().startsWith(QStringLiteral("Choose an installed box")));
        test::saveScreenshot(&sheet, QStringLiteral("box-picker-sheet"));
        // The page is one box link: nothing is chosen until the user clicks it.
        QTest::qWait(3000);
        QCOMPARE(chosen.count(), 0);
        QVERIFY(clickPickerUntil([&] { return chosen.count() > 0; }));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("picked/bybrowser"));
        QCOMPARE(field->text(), QStringLiteral("picked/bybrowser"));
        QVERIFY(!sheet.isVisible());
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    // The document window's own command: the name arrives in its box field, counted as a change.
    void documentWindowTakesTheChosenBox()
    {
        BoxPickerSheet::setDefaultCatalogueHost(m_server.host());
        DocumentController documents;
        VeskDocument* document = documents.newDocument();
        document->chooseBox();
        auto* picker =
            test::child<BoxPickerSheet>(document->window(), QStringLiteral("sheetBoxPicker"));
        QVERIFY(picker->isVisible());
        QCOMPARE(picker->catalogueHost(), m_server.host());
        QVERIFY(clickPickerUntil([&] {
            return document->vcVesk()->txtBoxName()->text() == QLatin1String("picked/bybrowser");
        }));
        QVERIFY(document->isDocumentEdited());
        QVERIFY(!picker->isVisible());
    }

    // The catalogue cannot be reached (the public one closes at the end of 2026): the boxes on
    // this computer are still there to choose from, by the mouse or, as in every sheet, by
    // Ctrl+Return wherever the focus is.
    void installedBoxesWithoutACatalogue_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("Use Box clicked") << false;
        QTest::newRow("Ctrl+Return with Cancel focused") << true;
    }
    void installedBoxesWithoutACatalogue()
    {
        QFETCH(bool, keyboard);
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        BoxPickerSheet sheet(&window);
        sheet.setBoxNameField(field);
        sheet.setCatalogueHost(QUrl(QStringLiteral("http://127.0.0.1:9")));
        sheet.open();
        auto* list = test::child<QListView>(&sheet, QStringLiteral("listInstalledBoxes"));
        QTRY_VERIFY(listed(list).contains(QStringLiteral("local/one")));
        auto* use = test::child<QPushButton>(&sheet, QStringLiteral("btnUseBox"));
        QVERIFY(!use->isEnabled());
        if (!keyboard)
            test::saveScreenshot(&sheet, QStringLiteral("box-picker-installed"));
        list->setCurrentIndex(
            list->model()->index(int(listed(list).indexOf(QStringLiteral("local/one"))), 0));
        QVERIFY(use->isEnabled());
        if (keyboard) {
            // A focused button answers Return itself; Ctrl+Return is the sheet's.
            auto* cancel = test::child<QPushButton>(&sheet, QStringLiteral("btnCancel"));
            sheet.activateWindow();
            QTRY_VERIFY(sheet.isActiveWindow());
            cancel->setFocus(Qt::TabFocusReason);
            QTest::keyClick(cancel, Qt::Key_Return, Qt::ControlModifier);
        } else {
            QTest::mouseClick(use, Qt::LeftButton);
        }
        QTRY_VERIFY(!sheet.isVisible());
        QCOMPARE(field->text(), QStringLiteral("local/one"));
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }

    // Another catalogue, chosen in Preferences, is the one the picker shows.
    void catalogueFromPreferences()
    {
        BoxPickerSheet::setDefaultCatalogueHost(QUrl());
        settings::boxCatalogue.setValue(m_server.host().toString());
        const auto restore = qScopeGuard([] { settings::boxCatalogue.reset(); });
        QWidget window;
        auto* field = new QLineEdit(&window);
        window.show();
        BoxPickerSheet sheet(&window);
        sheet.setBoxNameField(field);
        QCOMPARE(sheet.catalogueHost(), m_server.host());
        sheet.open();
        QVERIFY(
            clickPickerUntil([&] { return field->text() == QLatin1String("picked/bybrowser"); }));
    }

    // Add Box... runs the real `vagrant box add` in an output window; the new box shows in the
    // list as soon as Vagrant has unpacked it.
    void addBoxRunsVagrant_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("overHttp");
        QTest::newRow("a .box file") << "test/fromfile" << false;
        QTest::newRow("a .box address") << "test/fromhttp" << true;
    }
    void addBoxRunsVagrant()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("vagrant")).isEmpty())
            QSKIP("vagrant is not installed");
        QFETCH(QString, name);
        QFETCH(bool, overHttp);
        test::LocalHttpServer files;
        QString source = boxFile();
        if (overHttp) {
            QVERIFY(files.listen());
            files.setResponse(QStringLiteral("/fake.box"),
                              test::LocalHttpServer::Response::text(test::readFile(source)));
            source = files.url(QStringLiteral("/fake.box")).toString();
        }
        QWidget window;
        window.show();
        BoxPickerSheet sheet(&window);
        sheet.setBoxNameField(new QLineEdit(&window));
        sheet.setCatalogueHost(QUrl(QStringLiteral("http://127.0.0.1:9")));
        sheet.open();
        QTest::mouseClick(test::child<QPushButton>(&sheet, QStringLiteral("btnAddBox")),
                          Qt::LeftButton);
        // Deletes itself once answered.
        QPointer<QDialog> dialog = test::child<QDialog>(&sheet, QStringLiteral("dialogAddBox"));
        QTRY_VERIFY(dialog->isVisible());
        auto* add = test::child<QPushButton>(dialog, QStringLiteral("btnAdd"));
        QVERIFY(!add->isEnabled());
        test::child<QLineEdit>(dialog, QStringLiteral("txtAddBoxName"))->setText(name);
        test::child<QLineEdit>(dialog, QStringLiteral("txtAddBoxSource"))->setText(source);
        if (!overHttp)
            test::saveScreenshot(dialog, QStringLiteral("add-box-dialog"));
        if (overHttp) {
            // Ctrl+Return adds from either field, as in every sheet.
            dialog->activateWindow();
            QTRY_VERIFY(dialog->isActiveWindow());
            QTest::keyClick(test::child<QLineEdit>(dialog, QStringLiteral("txtAddBoxSource")),
                            Qt::Key_Return, Qt::ControlModifier);
            QTRY_VERIFY(!dialog || !dialog->isVisible());
        } else {
            QTest::mouseClick(add, Qt::LeftButton);
        }
        auto* list = test::child<QListView>(&sheet, QStringLiteral("listInstalledBoxes"));
        QTRY_VERIFY2_WITH_TIMEOUT(listed(list).contains(name), qPrintable(listed(list).join(u',')),
                                  120000);
        QVERIFY(sheet.isVisible());
        const QList<OutputWindowController*> windows =
            VagrantHelper::sharedInstance().outputWindows();
        QVERIFY(!windows.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(
            windows.last()->windowTitle().startsWith(QStringLiteral("Complete: Adding Box")),
            30000);
    }

    void missingPickerIsSaidPlainly()
    {
        BoxPickerSheet::setPickerProgram(QStringLiteral("/nonexistent/vesk-boxpicker"));
        QWidget window;
        auto* field = new QLineEdit(QStringLiteral("kept/box"), &window);
        window.show();
        BoxPickerSheet sheet(&window);
        sheet.setBoxNameField(field);
        sheet.open();
        QTRY_VERIFY(
            sheet.statusText().startsWith(QStringLiteral("The box picker could not be started: ")));
        QVERIFY(sheet.isVisible());
        QVERIFY(sheet.findChild<QPushButton*>(QStringLiteral("btnRetry"))->isVisible());
        QCOMPARE(field->text(), QStringLiteral("kept/box"));
        sheet.cancelBox();
        QVERIFY(!sheet.isVisible());
        BoxPickerSheet::setPickerProgram(
            QStringLiteral(VESK_BINARY_DIR "/src/app/libexec/vesk-boxpicker"));
    }
};

VESK_TEST(TestBoxPickerSheet)
#include "TestBoxPickerSheet.moc"
