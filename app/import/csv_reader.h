#pragma once

#include "import_table.h"

#include <QByteArray>

// Reads CSV as RFC 4180 writes it (quoted fields with separators, line breaks and doubled
// quotes inside), in UTF-8 with or without a byte order mark or, when the bytes are no UTF-8,
// Windows-1252; the separator (comma, semicolon or tab) is the one the heading line uses most
// outside quotes.
class CsvReader {
public:
    // Throws ImportFileError for an empty file.
    static ImportTable read(const QByteArray& bytes);
    // The fields of every record of `text`, split by `separator`.
    static QList<QStringList> records(QStringView text, QChar separator);
};
