#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace dms::http {

// Decoded form fields; a name given twice keeps its first value.
using FormFields = QHash<QString, QString>;

// application/x-www-form-urlencoded: "+" is a blank, %XX an escaped byte, UTF-8 text.
// Nothing when an escape is broken or the text is not UTF-8.
std::optional<FormFields> decodeForm(const QByteArray& body);

struct MultipartPart {
    QString name;
    std::optional<QString> fileName;
    QByteArray data;
};

// The boundary parameter of a multipart/form-data Content-Type, or empty text.
QByteArray multipartBoundary(const QByteArray& contentType);

// One part's header lines: its name and file name from Content-Disposition (data left empty);
// nothing when no form-data disposition with a name is among them.
std::optional<MultipartPart> readPartHeaders(QByteArrayView headers);

// RFC 7578 body with the given boundary; nothing when it is malformed.
std::optional<std::vector<MultipartPart>> decodeMultipart(const QByteArray& body, const QByteArray& boundary);

} // namespace dms::http
