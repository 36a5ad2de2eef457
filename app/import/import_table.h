#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>

// A file's cells as text, its first row the headings; rows that hold no text are dropped.
struct ImportTable {
    QStringList headings;
    QList<QStringList> rows;
    // What was detected, shown to the user: "UTF-8", "Windows-1252"; "comma", "semicolon", "tab".
    QString encoding;
    QString separator;
    // The sheet read from a workbook.
    QString sheet;
};

// A file that cannot be read at all; the message says what to do.
class ImportFileError : public std::runtime_error {
public:
    explicit ImportFileError(const QString& message) : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};
