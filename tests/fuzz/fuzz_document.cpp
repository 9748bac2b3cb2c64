// The .vesk reader: whatever it reads is written and read again to the same document, and
// renders to a Vagrantfile (or is refused for its size) without a fault.
#include <cstdint>

#include <QFile>

#include "DataModel.h"
#include "FuzzSupport.h"
#include "VagrantFileTemplateHelper.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::useOwnHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Large inputs only slow the search; the size limits have tests of their own.
    if (size > 256 * 1024)
        return -1;
    vesk::DataModel model;
    if (!model.loadData(fuzz::bytes(data, size)))
        return 0;
    QString error;
    const std::optional<QByteArray> written = model.verifiedDataRepresentation(&error);
    if (!written)
        fuzz::fail("a document that was read does not read back the same:", error);
    vesk::DataModel again;
    if (!again.loadData(*written))
        fuzz::fail("the written document does not read");
    const std::optional<QByteArray> rewritten = again.verifiedDataRepresentation(&error);
    if (!rewritten)
        fuzz::fail("the written document does not read back the same:", error);
    // Written twice, the same bytes but for the time of writing.
    const auto withoutDate = [](QByteArray text) {
        const qsizetype at = text.indexOf("\"modificationDate\":\"");
        if (at >= 0)
            text.remove(at, text.indexOf('"', at + 20) - at);
        return text;
    };
    if (withoutDate(*written) != withoutDate(*rewritten))
        fuzz::fail("a document written twice changes");
    vesk::VagrantFileTemplateHelper helper(model);
    const std::optional<QString> text = helper.templateString(&error);
    if (!text && !error.contains(QStringLiteral("16 MB")))
        fuzz::fail("the rendering failed:", error);
    if (text && text->size() > vesk::VagrantFileTemplateHelper::kMaxRenderedSize)
        fuzz::fail("the rendering passed its limit");
    return 0;
}
