/*
 * Builds the in-memory spreadsheets for the donor list, the receipt list and the IT3(d) return.
 * Each builder opens a single-sheet workbook through ExcelHelper, writes a bold header whose
 * columns size to their widest text, then appends one row per record in input order. A donor with
 * an unlisted language, or a global receipt whose donor is not in the list, throws
 * ExcelExportError and ends the build. The caller owns the returned sheet and passes it to
 * ExcelHelper::saveExcelSheet to write it.
 */
#include "classes/helper/excel_workbooks.h"

#include "classes/display_formats.h"
#include "donor_enums.h"

#include <QHash>

namespace {

// An absent optional becomes an empty text cell rather than a missing column, so later cells keep
// their positions.
QString orEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

// The display name of a language key; a key the list does not know stops the export.
class LanguageNames {
public:
    // Copies donorLanguages() into a hash once per export, so each donor row costs one lookup
    // instead of a scan of the list.
    LanguageNames()
    {
        for (const auto& [key, name] : donorLanguages()) {
            _names.insert(key, name);
        }
    }
    QString operator()(const KVDonorRedacted& donor) const
    {
        // The key must match a listed key exactly; there is no fallback name.
        const auto it = _names.constFind(donor.donorLanguage);
        if (it == _names.constEnd()) {
            throw ExcelExportError(QStringLiteral("Donor %1 has the unknown language \"%2\"")
                                       .arg(donor.donorNumber)
                                       .arg(donor.donorLanguage)
                                       .toStdString());
        }
        return *it;
    }

private:
    QHash<QString, QString> _names;
};

// Every header cell gets headerFormat(), and every column the header spans is marked for automatic
// width, so its width follows the widest text later written below it.
void appendHeader(ExcelSheet& sheet, const QList<ExcelCell>& header)
{
    sheet.appendRow(header, std::vector<lxw_format*>(header.size(), sheet.headerFormat()));
    for (int column = 0; column < header.size(); ++column) {
        sheet.setColumnAutoWidth(column);
    }
}

} // namespace

std::unique_ptr<ExcelSheet> ExcelWorkbooks::donors(const QList<KVDonorRedacted>& donors)
{
    auto sheet = ExcelHelper::initializeSpreadSheet(QStringLiteral("Donors"));
    appendHeader(*sheet, ExcelHelper::donorsHeader());
    // Built once, outside the loop, so the language table is read once for the whole list.
    const LanguageNames languageName;
    for (const KVDonorRedacted& donor : donors) {
        // Twelve cells whose order must match donorsHeader() column for column.
        sheet->appendRow({
            donor.donorNumber,
            displayText(donor.donorCategory),
            displayText(donor.donorStatus),
            orEmpty(donor.donorTitle),
            orEmpty(donor.donorInitials),
            orEmpty(donor.donorFirstName),
            orEmpty(donor.donorLastName),
            orEmpty(donor.donorTradingName),
            languageName(donor),
            displayText(donor.donorGender),
            donor.donorEmailAddress,
            donor.donorBirthDate ? DisplayFormats::dateTable(*donor.donorBirthDate) : QString(),
        });
    }
    return sheet;
}

std::unique_ptr<ExcelSheet> ExcelWorkbooks::receipts(const QList<KVDonorRedacted>& donors, bool global,
                                                     const QList<KVReceipt>& receipts)
{
    auto sheet = ExcelHelper::initializeSpreadSheet(QStringLiteral("Receipts"));
    appendHeader(*sheet, global ? ExcelHelper::globalReceiptsHeader() : ExcelHelper::donorReceiptsHeader());

    // The first donor of the list with a given id, as a linear search would find it.
    QHash<qint64, qsizetype> donorAt;
    // Only the global layout shows donor columns, so the per-donor layout builds no index.
    if (global) {
        donorAt.reserve(donors.size());
        for (qsizetype i = 0; i < donors.size(); ++i) {
            // Keeps the first index when ids repeat: ids [7, 9, 7] give 7→0 and 9→1.
            if (!donorAt.contains(donors[i].donorId)) {
                donorAt.insert(donors[i].donorId, i);
            }
        }
    }

    // Column D holds the amount in the per-donor layout and the date in the global one; in
    // every data row it is right-aligned.
    std::vector<lxw_format*> formats(global ? 6 : 4, nullptr);
    // The format list has as many entries as the row has cells: 6 for global, 4 for per-donor,
    // with only index 3 set.
    formats[3] = sheet->rightAlignedFormat();

    // Receipts come ascending by date, many on the same day: each day's text is made once.
    QDate lastDay;
    QString date;
    for (const KVReceipt& receipt : receipts) {
        // A cancelled receipt counts in no report; the receipts table shows it with its reason.
        if (receipt.isCancelled()) {
            continue;
        }
        const QDate day = receipt.receiptDate.date();
        // On the first receipt lastDay is a default QDate and date is still null, so the null
        // check makes sure the text is built even when the two dates compare equal.
        if (day != lastDay || date.isNull()) {
            date = DisplayFormats::dateTable(day);
            lastDay = day;
        }
        const Money amount = receipt.receiptAmount;
        const QString description = orEmpty(receipt.receiptDescription);
        if (global) {
            const auto found = donorAt.constFind(receipt.donorId);
            // Only reachable in the global layout; a missing donor stops the export instead of
            // leaving a row without its donor.
            if (found == donorAt.constEnd()) {
                throw ExcelExportError(QStringLiteral("Receipt %1 belongs to donor id %2, who is not in the donor list")
                                           .arg(receipt.receiptNumber)
                                           .arg(receipt.donorId)
                                           .toStdString());
            }
            const KVDonorRedacted& donor = donors[*found];
            sheet->appendRow(
                {donor.donorNumber, donor.nameToDisplay(), receipt.receiptNumber, date, description, amount}, formats);
        } else {
            sheet->appendRow({receipt.receiptNumber, date, description, amount}, formats);
        }
    }
    return sheet;
}

std::unique_ptr<ExcelSheet> ExcelWorkbooks::it3dReturn(const It3dPeriod& period, const QList<It3dProblem>& problems,
                                                       const std::optional<It3dFile>& file)
{
    auto sheet = ExcelHelper::initializeSpreadSheet(QStringLiteral("IT3(d) return"));
    appendHeader(*sheet, {QStringLiteral("Period"), QStringLiteral("From"), QStringLiteral("To")});
    sheet->appendRow({QStringLiteral("IT3(d) return"), period.from.toString(QStringLiteral("yyyy-MM-dd")),
                      period.to.toString(QStringLiteral("yyyy-MM-dd"))});
    // An empty row separates the period block from the readiness block.
    sheet->appendRow({});
    appendHeader(
        *sheet, {QStringLiteral("Readiness"), QStringLiteral("Who or what"), QStringLiteral("What blocks the return")});
    if (problems.isEmpty()) {
        sheet->appendRow({QStringLiteral("Nothing blocks the return")});
    }
    for (const It3dProblem& p : problems) {
        // The row's kind follows the ids: a receipt id gives "Receipt", else a donor id gives
        // "Donor", else "Organisation".
        sheet->appendRow({p.receiptId ? QStringLiteral("Receipt")
                                      : (p.donorId ? QStringLiteral("Donor") : QStringLiteral("Organisation")),
                          p.subject, p.message});
    }
    // Without a file the sheet ends after the readiness list.
    if (!file) {
        return sheet;
    }
    sheet->appendRow({});
    appendHeader(*sheet, {QStringLiteral("Return"), file->fileName});
    for (const QString& line : file->lines) {
        // Each record line becomes one row with one field per column; the first field names the
        // record type.
        const QStringList fields = line.split(QLatin1Char('|'));
        QList<ExcelCell> cells;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // The value of a donation (the last DR field) as an amount, so the sheet can sum it.
            const bool value = fields.first() == QLatin1String("DR") && i == fields.size() - 1;
            // Only the last field of a DR line is tried as an amount; when fromDecimalText yields
            // nothing, the field is kept as text.
            const auto amount = value ? Money::fromDecimalText(fields[i].toLatin1()) : std::nullopt;
            if (amount) {
                cells << *amount;
            } else {
                cells << fields[i];
            }
        }
        sheet->appendRow(cells);
    }
    return sheet;
}
