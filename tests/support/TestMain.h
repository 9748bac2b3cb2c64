#pragma once

#include <functional>
#include <map>

#include <QObject>
#include <QString>

namespace vesk::test {

using Factory = std::function<QObject*()>;

/// Test classes of one executable, by name.
std::map<QString, Factory>& registry();

struct Registrar
{
    Registrar(const char* name, Factory factory);
};

} // namespace vesk::test

/// Registers the file's Qt Test class with its executable, named like the file: run it with
/// `TestFoo [qtest options]`.
#define VESK_TEST(Class)                                                                           \
    static const ::vesk::test::Registrar vesk_test_registrar_##Class(#Class,                       \
                                                                     [] { return new Class; });
