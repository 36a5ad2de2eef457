/*
 * Reads reply text as a JSON value of any kind. Objects and arrays go straight to the document
 * reader, and scalars are read through a one-element array.
 */
#include "core/nv_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {
bool isJsonSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}
} // namespace

bool NVJson::isNull(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    // Only the four JSON white-space characters are skipped, so any other blank around the word
    // makes the text not null.
    while (b < e && isJsonSpace(text[b])) {
        ++b;
    }
    while (e > b && isJsonSpace(text[e - 1])) {
        --e;
    }
    return QStringView(text).sliced(b, e - b) == u"null";
}

QJsonValue NVJson::decode(const QString& text)
{
    qsizetype b = 0;
    while (b < text.size() && isJsonSpace(text[b])) {
        ++b;
    }
    QJsonParseError error{};
    if (b < text.size() && (text[b] == u'{' || text[b] == u'[')) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError) {
            throw NVJsonFormatException("the reply is not JSON: " + error.errorString().toStdString());
        }
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    // A scalar: the document reader wants an object or an array around it.
    const QJsonDocument document = QJsonDocument::fromJson('[' + text.toUtf8() + ']', &error);
    // The size test catches text that is not exactly one value: empty text becomes "[]" with no
    // element, and "1,2" gives two elements, so both throw.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        throw NVJsonFormatException("the reply is not JSON");
    }
    return document.array().at(0);
}
