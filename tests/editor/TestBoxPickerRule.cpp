/*
 * Table tests for BoxPicker's static URL rules. boxNameFromUrl decides whether an address is a box
 * page and which name it yields; searchPageUrl builds the start page from a catalogue host. The
 * data fixes two path shapes as box pages, owner/boxes/name on any host and
 * /vagrant/discover/owner/name, and lists near misses that must yield no name. The search-page
 * test also checks that its result is never taken for a box page.
 */
#include "TestMain.h"
#include "BoxPickerSupport.h"

class TestBoxPickerRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxNameFromUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isBoxPage");
        QTest::addColumn<QString>("boxName");

        const auto at = [](const char* path) -> QString {
            return QStringLiteral("https://app.vagrantup.com") + QString::fromUtf8(path);
        };
        // A "box" row expects a name. An "other" row expects no value, and its empty name is never
        // compared.
        const auto box = [](const char* name, const QString& address, const char* boxName) {
            QTest::newRow(name) << address << true << QString::fromUtf8(boxName);
        };
        const auto other = [](const char* name, const QString& address) {
            QTest::newRow(name) << address << false << QString();
        };

        box("box page", at("/hashicorp/boxes/precise64"), "hashicorp/precise64");
        box("any host of the same shape",
            QStringLiteral("https://boxes.example.org/acme/boxes/base"), "acme/base");
        box("loopback host with port", QStringLiteral("https://127.0.0.1:8443/acme/boxes/base"),
            "acme/base");
        // In the /boxes/ shape the query and the fragment stay part of the name.
        box("query stays with the name", at("/hashicorp/boxes/precise64?tab=versions"),
            "hashicorp/precise64?tab=versions");
        box("fragment stays with the name", at("/hashicorp/boxes/precise64#usage"),
            "hashicorp/precise64#usage");
        box("encoded blank stays encoded", at("/acme/boxes/web%20server"), "acme/web%20server");
        // The UTF-8 bytes of "é" come back percent-encoded as %C3%A9.
        box("non-ASCII name is percent-encoded", at("/acme/boxes/caf\u00e9"), "acme/caf%C3%A9");
        box("encoded slash is part of the name", at("/acme/boxes/a%2Fb"), "acme/a%2Fb");

        other("search page", at("/boxes/search?provider=virtualbox"));
        other("search page with more query",
              at("/boxes/search?q=ubuntu&provider=virtualbox&sort=downloads"));
        other("catalogue root", at("/"));
        other("owner profile page", at("/hashicorp"));
        other("owner's box list", at("/hashicorp/boxes"));
        // A trailing slash, or any further segment, makes the path no longer exactly
        // owner/boxes/name.
        other("trailing slash", at("/hashicorp/boxes/precise64/"));
        other("versions subpage", at("/hashicorp/boxes/precise64/versions/1.1.0"));
        other("provider download",
              at("/hashicorp/boxes/precise64/versions/1.1.0/providers/virtualbox.box"));
        // The path alone matches, yet a slash in the query is enough to reject it.
        other("slash in the query", at("/hashicorp/boxes/precise64?from=/boxes/search"));
        // The box shape over plain http is rejected here, while the registry shape over http on
        // loopback is accepted.
        other("plain http", QStringLiteral("http://app.vagrantup.com/hashicorp/boxes/precise64"));
        other("third part is not boxes", at("/hashicorp/collections/precise64"));
        other("boxes in another place", at("/boxes/hashicorp/precise64"));
        other("boxes is case-sensitive", at("/hashicorp/Boxes/precise64"));
        // Both the owner and the box name must be non-empty.
        other("empty owner", at("//boxes/precise64"));
        other("empty box name", at("/hashicorp/boxes/"));
        other("blank page", QStringLiteral("about:blank"));

        // The registry's portal, where the catalogue moved.
        const auto portal = [](const char* path) -> QString {
            return QStringLiteral("https://portal.cloud.hashicorp.com") + QString::fromUtf8(path);
        };
        box("registry box page", portal("/vagrant/discover/hashicorp/bionic64"),
            "hashicorp/bionic64");
        // Unlike the /boxes/ shape, the registry shape drops the query and the fragment.
        box("registry page with its own state", portal("/vagrant/discover/ubuntu/jammy64?tab=v#a"),
            "ubuntu/jammy64");
        box("registry page on a loopback host",
            QStringLiteral("http://127.0.0.1:8080/vagrant/discover/acme/base"), "acme/base");
        other("registry search", portal("/vagrant/discover?query=ubuntu"));
        other("registry owner", portal("/vagrant/discover/hashicorp"));
        other("registry versions", portal("/vagrant/discover/hashicorp/bionic64/versions"));
        // "/vagrant/discover" counts only at the start of the path.
        other("registry path elsewhere", portal("/x/vagrant/discover/hashicorp/bionic64"));
    }
    void boxNameFromUrl()
    {
        QFETCH(QString, address);
        QFETCH(bool, isBoxPage);
        QFETCH(QString, boxName);

        const std::optional<QString> name = BoxPicker::boxNameFromUrl(QUrl(address));
        QCOMPARE(name.has_value(), isBoxPage);
        if (isBoxPage)
            QCOMPARE(*name, boxName);
    }

    void searchPageUrl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("expected");
        // A host with or without a trailing slash gives the same search page. A path prefix, as in
        // "/catalogue/", is kept in front of "boxes/search".
        QTest::newRow("host only") << "https://app.vagrantup.com"
                                   << "https://app.vagrantup.com/boxes/search?provider=virtualbox";
        QTest::newRow("host with slash")
            << "https://app.vagrantup.com/"
            << "https://app.vagrantup.com/boxes/search?provider=virtualbox";
        QTest::newRow("loopback with port")
            << "http://127.0.0.1:8080"
            << "http://127.0.0.1:8080/boxes/search?provider=virtualbox";
        QTest::newRow("path prefix")
            << "http://127.0.0.1:8080/catalogue/"
            << "http://127.0.0.1:8080/catalogue/boxes/search?provider=virtualbox";
    }
    void searchPageUrl()
    {
        QFETCH(QString, host);
        QFETCH(QString, expected);

        const QUrl url = BoxPicker::searchPageUrl(QUrl(host));
        QCOMPARE(url.toString(), expected);
        // The picker must not take its own start page for a box.
        QVERIFY(!BoxPicker::boxNameFromUrl(url));
    }

    void catalogueHostIsSettable()
    {
        BoxPicker picker;
        QCOMPARE(picker.catalogueHost(), BoxPicker::defaultCatalogueHost());
        // Setting a new host rebuilds the instance's search page from it.
        picker.setCatalogueHost(QUrl(QStringLiteral("http://127.0.0.1:9")));
        QCOMPARE(picker.searchPageUrl().toString(),
                 QStringLiteral("http://127.0.0.1:9/boxes/search?provider=virtualbox"));
    }
};

VESK_TEST(TestBoxPickerRule)
#include "TestBoxPickerRule.moc"
