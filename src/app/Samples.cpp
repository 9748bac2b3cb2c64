#include "Samples.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "AllowedCode.h"
#include "ApplicationInfo.h"
#include "DataModel.h"
#include "Utilities.h"

namespace vesk {

namespace {

SamplePanel::Responder& responder()
{
    static SamplePanel::Responder instance;
    return instance;
}

} // namespace

QUrl Sample::readmeAddress() const
{
    // Relative addresses live on the product site, whose host belongs to the build.
    if (readmeURL.startsWith(QLatin1Char('/'))) {
        const QString page = productPage(readmeURL);
        return page.isEmpty() ? QUrl() : QUrl(page);
    }
    return QUrl(readmeURL);
}

QString Sample::documentResource() const
{
    return QStringLiteral(":/samples/") + title + QStringLiteral(".vesk");
}

bool Sample::isUsable() const
{
    return !title.isEmpty() && !title.contains(QLatin1Char('/')) && title != QStringLiteral(".") &&
           title != QStringLiteral("..");
}

QString defaultSamplesResource()
{
    return QStringLiteral(":/Samples.json");
}

QList<Sample> readSamples(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    QList<Sample> samples;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject entry = value.toObject();
        samples.append({entry.value(QStringLiteral("title")).toString(),
                        entry.value(QStringLiteral("readme_url")).toString()});
    }
    return samples;
}

QString saveSample(const Sample& sample, const QString& chosen)
{
    // The name chosen is a folder for the machine, the document inside it named after the
    // sample; a name typed as a document's ("web.vesk") is the document's, in a folder of its
    // own named without the suffix (a machine's folder is shared with it whole).
    QString folder = chosen;
    QString name = sample.title + QStringLiteral(".vesk");
    const QFileInfo typed(chosen);
    if (!typed.isDir() && typed.suffix().compare(QLatin1String("vesk"), Qt::CaseInsensitive) == 0 &&
        !typed.completeBaseName().isEmpty()) {
        folder = typed.path() + u'/' + typed.completeBaseName();
        name = typed.fileName();
    }
    // Only the folder itself is made; an existing one is used as it is.
    QDir().mkdir(folder);
    const QString destination = QDir(folder).filePath(name);
    if (sample.isUsable() && QFile::copy(sample.documentResource(), destination)) {
        // A copy of a resource is read-only; the user edits and saves this one.
        QFile::setPermissions(destination, QFile::permissions(destination) |
                                               QFileDevice::WriteOwner | QFileDevice::ReadOwner);
        // Vesk's own samples run without a question, like documents made in Vesk.
        DataModel model;
        if (const std::optional<QByteArray> data = readRegularFile(destination);
            data && model.loadData(*data))
            allowedCode::allow(destination, codeDigest(model));
    }
    return destination;
}

QString SamplePanel::title()
{
    return QStringLiteral("Choose where to save the sample file");
}

std::optional<QString> SamplePanel::chooseFolder(QWidget* parent, const QString& proposedName)
{
    if (responder())
        return responder()(title(), proposedName);
    QFileDialog panel(parent, title(), QDir::home().filePath(proposedName));
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    // The name is a new folder; an existing one is simply used.
    panel.setOption(QFileDialog::DontConfirmOverwrite);
    panel.selectFile(proposedName);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return std::nullopt;
    return panel.selectedFiles().constFirst();
}

void SamplePanel::setResponder(Responder newResponder)
{
    responder() = std::move(newResponder);
}

} // namespace vesk
