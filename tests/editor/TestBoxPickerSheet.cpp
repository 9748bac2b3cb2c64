#include "TestMain.h"
#include "BoxPickerSupport.h"

// The sheet a document window shows: the catalogue runs in the picker program (a process of its
// own, with the browser engine), and the chosen name comes back on its standard output.
class TestBoxPickerSheet : public QObject
{
    Q_OBJECT

    CatalogueServer m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        m_server.setChoosesOnLoad(true);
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
        QVERIFY(sheet.statusText().startsWith(QStringLiteral("Choose a box in the catalogue")));
        test::saveScreenshot(&sheet, QStringLiteral("box-picker-sheet"));
        QTRY_COMPARE_WITH_TIMEOUT(chosen.count(), 1, 60000);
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
        QTRY_COMPARE_WITH_TIMEOUT(document->vcVesk()->txtBoxName()->text(),
                                  QStringLiteral("picked/bybrowser"), 60000);
        QVERIFY(document->isDocumentEdited());
        QVERIFY(!picker->isVisible());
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
