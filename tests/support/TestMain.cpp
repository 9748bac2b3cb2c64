#include "TestMain.h"

#include <cstdio>
#include <memory>

#include <QTemporaryDir>
#include <QTest>

// One source, two mains: tests of GUI-free code get a QCoreApplication and no Qt Gui at all.
#ifdef VESK_TEST_CORE
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif

namespace vesk::test {

std::map<QString, Factory>& registry()
{
    static std::map<QString, Factory> tests;
    return tests;
}

Registrar::Registrar(const char* name, Factory factory)
{
    registry().emplace(QString::fromLatin1(name), std::move(factory));
}

} // namespace vesk::test

int main(int argc, char* argv[])
{
    // Every test process gets a private home, so nothing reads or writes the user's own settings,
    // support folder or Vagrant index.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot create a temporary home\n");
        return 1;
    }
    const QByteArray homePath = home.path().toLocal8Bit();
    qputenv("HOME", homePath);
    qputenv("XDG_CONFIG_HOME", homePath + "/.config");
    qputenv("XDG_DATA_HOME", homePath + "/.local/share");
    qputenv("XDG_CACHE_HOME", homePath + "/.cache");
    qputenv("XDG_STATE_HOME", homePath + "/.local/state");
    qputenv("XDG_RUNTIME_DIR", homePath + "/.runtime");
    qputenv("XDG_DATA_DIRS", homePath + "/.xdg-data-dirs");
#ifndef VESK_TEST_CORE
    // Offscreen, but with a screen of a desktop's size: QMessageBox and others lay out by the
    // screen they are on, and faults hid behind the plugin's small default screen.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" VESK_FIXTURES_DIR "/qpa/desktop-screen.json");
#endif

    TestApplication app(argc, argv);
    TestApplication::setApplicationName(QStringLiteral("Vesk"));
    TestApplication::setOrganizationName(QStringLiteral("Vesk"));
#ifndef VESK_TEST_CORE
    app.setAttribute(Qt::AA_Use96Dpi, true);
#endif

    QStringList arguments = TestApplication::arguments();
    const auto& tests = vesk::test::registry();
    QStringList selected;
    if (arguments.size() > 1 && tests.count(arguments.at(1))) {
        selected.append(arguments.at(1));
        arguments.removeAt(1);
    } else {
        for (const auto& [name, factory] : tests)
            selected.append(name);
    }

    int failures = 0;
    for (const QString& name : selected) {
        std::unique_ptr<QObject> object(tests.at(name)());
        failures += QTest::qExec(object.get(), arguments);
    }
    return failures == 0 ? 0 : 1;
}
