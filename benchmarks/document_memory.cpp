// Peak memory of reading one document, for beside `vesk render` and `vesk export` on the same
// file: document_memory FILE.vesk prints the reader's verdict and the process's peak resident
// size. Used by document_memory.sh.
#include <cstdio>

#include <sys/resource.h>

#include <QFile>

#include "DataModel.h"
#include "Utilities.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: document_memory FILE.vesk\n");
        return 2;
    }
    QString reason;
    const std::optional<QByteArray> data =
        vesk::readRegularFile(QFile::decodeName(argv[1]), &reason);
    bool read = false;
    if (data) {
        vesk::DataModel model;
        read = model.loadData(*data, &reason);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: %s, peak %ld MB\n", argv[1], read ? "read" : qPrintable(reason),
                usage.ru_maxrss / 1024);
    return 0;
}
