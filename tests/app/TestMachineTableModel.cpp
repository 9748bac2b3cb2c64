/*
 * Checks the table model behind the Machines window. Each case writes a machine index with
 * test::writeIndex, reads it through a VagrantHelper, passes its environments to a
 * MachineTableModel and compares the cells, icons or change signals. Expected rows are one string
 * per row with the cells separated by '|'. A missing provider shows as virtualbox and a missing
 * box as an empty cell.
 */
#include "TestMain.h"
#include "MachinesWindowSupport.h"

class TestMachineTableModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rows_data()
    {
        QTest::addColumn<QList<Machine>>("machines");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("no machines") << QList<Machine>{} << QStringList{};
        // "zzz9999999" stays ahead of "aaa0000000", so rows keep the index's order rather than
        // being sorted by id.
        QTest::newRow("index order, not sorted")
            << QList<Machine>{{"zzz9999999", "web", "running", "/p/web", "debian/bookworm64"},
                              {"aaa0000000", "db", "poweroff", "/p/db", "ubuntu/jammy64"}}
            << QStringList{"Running|web|virtualbox|debian/bookworm64|/p/web",
                           "Poweroff|db|virtualbox|ubuntu/jammy64|/p/db"};
        // A machine named "default" takes the last component of its folder: /home/dev/shop shows
        // as "shop".
        QTest::newRow("default is named after its folder")
            << QList<Machine>{{"aaa0000000", "default", "saved", "/home/dev/shop"}}
            << QStringList{"Saved|shop|virtualbox||/home/dev/shop"};
        // With no usable name, the first seven characters of the id stand in: "0a1b2c3d4e" shows
        // as "0a1b2c3". The sixth field sets the provider column, here "docker".
        QTest::newRow("no name falls back to the short id")
            << QList<Machine>{{"0a1b2c3d4e", "default", "not_created", ""},
                              {"9f8e7d6c5b", "", "aborted", "/p/x", "", "docker"}}
            << QStringList{"Not_created|0a1b2c3|virtualbox||", "Aborted|9f8e7d6|docker||/p/x"};
        // Each word gets a capital first letter and the rest in lower case. An underscore does not
        // split words, as "Not_created" above shows.
        QTest::newRow("state words capitalised")
            << QList<Machine>{{"aaa0000000", "web", "gurumeditation POWERED", "/p/web"}}
            << QStringList{"Gurumeditation Powered|web|virtualbox||/p/web"};
    }
    void rows()
    {
        QFETCH(QList<Machine>, machines);
        QFETCH(QStringList, rows);
        QVERIFY(test::writeIndex(machines));
        VagrantHelper helper(test::quietOptions());
        MachineTableModel model;
        model.setEnvironments(helper.environments());
        QCOMPARE(tableRows(model), rows);
        // machineId follows the same row order as the input list.
        for (int row = 0; row < model.rowCount(); ++row)
            QCOMPARE(model.machineId(row), machines.at(row).id);
    }

    void stateImages_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("image");
        QTest::newRow("running") << "running"
                                 << "MenuRunning";
        QTest::newRow("poweroff") << "poweroff"
                                  << "MenuStopped";
        QTest::newRow("saved") << "saved"
                               << "MenuPaused";
        // Any state other than these three gets no image.
        QTest::newRow("other") << "aborted"
                               << "";
    }
    void stateImages()
    {
        QFETCH(QString, state);
        QFETCH(QString, image);
        QVERIFY(test::writeIndex({{"aaa0000000", "web", state, "/p/web"}}));
        VagrantHelper helper(test::quietOptions());
        MachineTableModel model;
        model.setEnvironments(helper.environments());
        const QIcon icon =
            model.index(0, MachineTableModel::StateColumn).data(Qt::DecorationRole).value<QIcon>();
        // QIcon has no content comparison, so icons are rendered at 16 px and compared as images
        // or pixel by pixel.
        if (image.isEmpty()) {
            // Nothing drawn, but the space kept so that the captions line up.
            const QImage picture = icon.pixmap(16).toImage();
            QCOMPARE(picture.size(), QSize(16, 16));
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    QCOMPARE(qAlpha(picture.pixel(x, y)), 0);
        } else {
            QCOMPARE(icon.pixmap(16).toImage(), veskIcon(image).pixmap(16).toImage());
        }
    }

    // A new reading becomes removals, insertions and changes, so attached views keep their
    // state; only a reordering starts over.
    void readingsAreAppliedAsChanges_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // These are counts of signals, not of rows. One contiguous run of rows gives one signal.
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("resets");
        QTest::newRow("same machines")
            << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << 0 << 0 << 0;
        QTest::newRow("one removed")
            << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << 1 << 0 << 0;
        // b and c go as one run and e as another, so there are two rowsRemoved signals.
        QTest::newRow("two runs removed")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"a", "d"} << 2 << 0 << 0;
        // a is inserted before b and c, and d and e after them, so there are two rowsInserted
        // signals.
        QTest::newRow("added at both ends")
            << QStringList{"b", "c"} << QStringList{"a", "b", "c", "d", "e"} << 0 << 2 << 0;
        QTest::newRow("replaced") << QStringList{"a", "b", "c"} << QStringList{"a", "x", "c"} << 1
                                  << 1 << 0;
        // Both rows go in a single run, so there is one signal.
        QTest::newRow("all gone") << QStringList{"a", "b"} << QStringList{} << 1 << 0 << 0;
        // The same ids in a new order cannot be expressed as removals and insertions here, so the
        // model sends one reset.
        QTest::newRow("reordered")
            << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << 0 << 0 << 1;
    }
    void readingsAreAppliedAsChanges()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, removed);
        QFETCH(int, inserted);
        QFETCH(int, resets);
        // Each name equals its id, so the Name column can be checked against the id lists.
        auto dictionary = [](const QStringList& ids) {
            VagrantEnvironmentDictionary machines;
            for (const QString& id : ids) {
                auto record = std::make_shared<VagrantEnvironment>();
                record->setHexId(id);
                record->setName(id);
                machines.insert(id, record);
            }
            return machines;
        };
        MachineTableModel model;
        model.setEnvironments(dictionary(before));
        // The counters are connected only after the first reading, so only the change to the
        // second reading is counted.
        int removals = 0, insertions = 0, resetCount = 0;
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [&] { ++removals; });
        connect(&model, &QAbstractItemModel::rowsInserted, this, [&] { ++insertions; });
        connect(&model, &QAbstractItemModel::modelReset, this, [&] { ++resetCount; });
        model.setEnvironments(dictionary(after));
        QCOMPARE(removals, removed);
        QCOMPARE(insertions, inserted);
        QCOMPARE(resetCount, resets);
        QStringList ids;
        for (int row = 0; row < model.rowCount(); ++row) {
            ids.append(model.machineId(row));
            QCOMPARE(model.index(row, MachineTableModel::NameColumn).data().toString(),
                     after.at(row));
            // rowOfMachine is the inverse of machineId for every row after the update.
            QCOMPARE(model.rowOfMachine(after.at(row)), row);
        }
        QCOMPARE(ids, after);
    }
};

VESK_TEST(TestMachineTableModel)
#include "TestMachineTableModel.moc"
