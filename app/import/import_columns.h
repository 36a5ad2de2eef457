#pragma once

#include <QList>
#include <QString>
#include <QStringList>

enum class ImportKind { donors, receipts };

// A record field a column can be mapped to.
struct ImportField {
    QString key;   // the JSON name: "donorNumber"
    QString label; // what the mapping shows: "Donor Number"
    bool required; // for every row, whatever its category
};

// The fields of each kind, and which heading names which.
class ImportColumns {
public:
    static const QList<ImportField>& fields(ImportKind kind);
    // The label of a field key, or the key itself.
    static QString label(ImportKind kind, const QString& key);
    // For each heading the key of the field it names, or an empty text (the column is ignored).
    // Headings match by the donor table's and workbooks' own headings, the JSON names and common
    // variants, ignoring case, blanks and punctuation; a field takes only the first such column.
    static QStringList match(ImportKind kind, const QStringList& headings);
};
