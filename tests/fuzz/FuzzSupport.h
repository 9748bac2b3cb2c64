#pragma once

// What every fuzz target shares: a home of its own (no user's templates or settings are read)
// and a way to stop with a reason that libFuzzer keeps beside the input.
#include <cstdio>
#include <cstdlib>

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace fuzz {

inline void useOwnHome()
{
    static QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path() + QStringLiteral("/state")));
    qunsetenv("VAGRANT_HOME");
}

[[noreturn]] inline void fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "FUZZ FAILURE: %s %s\n", what, qPrintable(detail));
    std::abort();
}

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace fuzz
