#include <QDir>
#include <QProcessEnvironment>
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

    // The windows started by the vesk command, which had applied a chosen folder: that folder
    // is in their environment, but it is not the desktop's. Taking the choice back in
    // Preferences gives Vagrant's own default (the desktop set none), not the old choice.
    void aChoiceTakenBackAfterARestart_data()
    {
        QTest::addColumn<QByteArray>("desktop"); // empty: the desktop set none
        QTest::newRow("the desktop set none") << QByteArray();
        QTest::newRow("the desktop set its own") << QByteArray("/srv/desktop");
    }
    void aChoiceTakenBackAfterARestart()
    {
        QFETCH(QByteArray, desktop);
        const QString chosen = QDir::homePath() + QStringLiteral("/chosen");
        // The vesk command, as it starts: the desktop's environment, the chosen folder applied.
        if (desktop.isEmpty())
            qunsetenv("VAGRANT_HOME");
        else
            qputenv("VAGRANT_HOME", desktop);
        setChosenVagrantHome(chosen);
        const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        QCOMPARE(inherited.value(QStringLiteral("VAGRANT_HOME")), chosen);
        // The windows' process starts with what it inherited and applies the choice again.
        applyChosenVagrantHome();
        QCOMPARE(vagrantHome(), chosen);
        // Preferences: the field emptied.
        setChosenVagrantHome(QString());
        const QString expected = desktop.isEmpty()
                                     ? QDir::homePath() + QStringLiteral("/.vagrant.d")
                                     : QString::fromUtf8(desktop);
        QCOMPARE(vagrantHome(), expected);
        QCOMPARE(qEnvironmentVariableIsSet("VAGRANT_HOME"), !desktop.isEmpty());
    }
};

VESK_TEST(TestVagrantHome)
#include "TestVagrantHome.moc"
