#pragma once

#include "import_table.h"

#include <QByteArray>
#include <QStringList>

// Reads the cells of an Excel workbook (.xlsx) as text: shared and inline strings, numbers as
// written (a date is its serial number: the mapping decides what a column means), booleans as
// "TRUE"/"FALSE". Formats, formulas and merged cells are not looked at.
class XlsxReader {
public:
    // The names of the workbook's sheets, in their order. Throws ImportFileError.
    static QStringList sheetNames(const QByteArray& bytes);
    // The sheet at `sheet` (0: the first). Throws ImportFileError.
    static ImportTable read(const QByteArray& bytes, int sheet = 0);
};
