#include <QDir>
#include <QTest>

#include "TestMain.h"
#include "VagrantHome.h"

using namespace vesk;

// Vagrant's home as chosen in Preferences: the folder Vesk reads is the one its commands pass
// to vagrant, whatever the user typed, and taking the choice back gives the desktop's own.
class TestVagrantHome : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void chosenFolderIsUsedAndTakenBack_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folder"); // below the home folder
        QTest::newRow("absolute") << QDir::homePath() + "/disk/vagrant"
                                  << "/disk/vagrant";
        QTest::newRow("tilde") << "~/big disk/vagrant"
                               << "/big disk/vagrant";
        QTest::newRow("tilde alone") << "~"
                                     << "";
        QTest::newRow("relative") << "vagrant-data/./x/.."
                                  << "/vagrant-data";
    }
    void chosenFolderIsUsedAndTakenBack()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folder);
        // What the desktop set before Vesk started.
        qputenv("VAGRANT_HOME", "/srv/vagrant");
        applyChosenVagrantHome();
        QCOMPARE(vagrantHome(), QStringLiteral("/srv/vagrant"));

        setChosenVagrantHome(typed);
        const QString expected = QDir::homePath() + folder;
        QCOMPARE(vagrantHome(), expected);
        // vagrant runs in other folders and never sees "~": it gets the same absolute folder.
        QCOMPARE(qEnvironmentVariable("VAGRANT_HOME"), expected);
        QCOMPARE(vagrantMachineIndexPath(), expected + QStringLiteral("/data/machine-index/index"));

        setChosenVagrantHome(QString());
        QCOMPARE(qEnvironmentVariable("VAGRANT_HOME"), QStringLiteral("/srv/vagrant"));
        QCOMPARE(vagrantHome(), QStringLiteral("/srv/vagrant"));
    }
};

VESK_TEST(TestVagrantHome)
#include "TestVagrantHome.moc"
