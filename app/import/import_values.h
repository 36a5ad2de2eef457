#pragma once

#include "donor_enums.h"
#include "money.h"

#include <QDate>
#include <QString>
#include <optional>

// Cell texts as people and spreadsheets write them, read into record values; nothing when
// the text cannot be read (the caller says what it expected).
class ImportValues {
public:
    // yyyy-MM-dd (a time after it is ignored), yyyy/MM/dd, dd/MM/yyyy, or an Excel serial
    // date (days since 30 December 1899, as a workbook stores dates).
    static std::optional<QDate> date(const QString& text);
    // "R 1 500,00", "1,500.00", "1500": Money::fromUserText.
    static std::optional<Money> amount(const QString& text);
    // A whole number from 1 to `max`; "12.0" (a workbook's number) is 12.
    static std::optional<qint64> number(const QString& text, qint64 max);
    // "Natural Person", "naturalPerson", "individual", "Pty Ltd", "Trust / Foundation", ...
    static std::optional<DonorCategory> category(const QString& text);
    static std::optional<DonorStatus> status(const QString& text);
    // Empty reads as not specified.
    static std::optional<DonorGender> gender(const QString& text);
    // The language key ("en") for a key or its display text ("English").
    static std::optional<QString> language(const QString& text);
    // A nature of person as SARS's code ("PRIVATE_CO") or its text ("Private company").
    static std::optional<QString> natureOfPerson(const QString& text);
    // A natural person's identity type as the record keeps it ("South African ID", ...).
    static std::optional<QString> idType(const QString& text);
    // "cash" (also "Cash / EFT", "EFT") or "inKind" (also "In kind").
    static std::optional<QString> donationKind(const QString& text);
};
