/*
 * Holds the deployment settings for the whole process. loadEnvVars picks the administrator's file
 * or the packaged one, checks that it is UTF-8 text holding a JSON object, and decodes it into
 * envVars. The address and version accessors read envVars and work only after a load has
 * succeeded.
 */
#include "constants_network.h"

#include "classes/assets.h"
#include "decode_error.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

ConstantsNetwork& ConstantsNetwork::instance()
{
    // Built on the first call and shared by every caller for the rest of the run.
    static ConstantsNetwork network;
    return network;
}

QCoro::Task<> ConstantsNetwork::loadEnvVars()
{
    // An administrator's copy, when present, wins over the packaged file, even when it is broken:
    // falling back would quietly talk to a server the administrator meant to replace.
    QString path = Assets::administratorPath(QStringLiteral("release.env"));
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        path = Assets::path(QStringLiteral("constants_network/release.env"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw SettingsLoadError("cannot read the settings file " + path.toStdString() + ": " +
                                file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    // The asset is UTF-8 text; invalid bytes are an error, not replacement characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoded text only serves this check; the JSON reader below parses the raw bytes.
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        throw SettingsLoadError("the settings file " + path.toStdString() + " is not UTF-8 text");
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw SettingsLoadError("the settings file " + path.toStdString() + " does not hold a JSON object");
    }
    // envVars is assigned only after every check has passed, so a failed reload leaves the earlier
    // settings in place.
    try {
        envVars = KVEnvVars::fromJson(document.object());
    } catch (const KVDecodeError& e) {
        throw SettingsLoadError("the settings file " + path.toStdString() + " is incomplete: " + e.what());
    }
    co_return;
}

const KVEnvVars& ConstantsNetwork::loaded() const
{
    if (!envVars) {
        throw std::logic_error("the settings have not been loaded");
    }
    return *envVars;
}

QString ConstantsNetwork::apiWithVersion() const
{
    const KVEnvVars& v = loaded();
    return v.apiURL + u'/' + v.pathSegment();
}

QString ConstantsNetwork::logoUrl(const KVClient& client) const
{
    const KVEnvVars& v = loaded();
    // An absent client id gives 0 and an absent logo name gives an empty tail: uploads "u", id 12
    // and "a.png" give "u/12/a.png", while no id and no name give "u/0/".
    return v.uploads + u'/' + QString::number(client.clientId.value_or(0)) + u'/' +
           client.logoFileName.value_or(QString());
}

QString ConstantsNetwork::shownVersion() const
{
    return QStringLiteral("App Version: ") + loaded().version;
}
