/*
 * Checks each row of an imported table against the donor or receipt rules, then turns the result
 * into a preview, a CSV of the faulty rows and JSON batches of the good ones. run builds a
 * RowReader per table row, which pairs field keys with trimmed cell text and collects faults;
 * readDonor or readReceipt fill the row's record through the ImportValues parsers, and finish
 * sorts the messages and marks the row faulty. run then adds the in-file duplicate checks and
 * marks good rows the register already holds as existing. faultyRowsCsv and batches read a
 * finished preview, and rely on preview.rows and table.rows sharing each index.
 */
#include "import_check.h"

#include "import_values.h"
#include "json_writer.h"
#include "nv_helper.h"
#include "sars/donor_checks.h"
#include "sars/nature_of_person.h"

#include <algorithm>

namespace {

// The one message for an empty required cell, used by every reader below.
const QString requiredText = QStringLiteral("Required");
// Nine digits for a donor number; receipt numbers allow eighteen, which is also the most digits
// ImportValues::number reads, so no accepted text overflows qint64.
constexpr qint64 maxDonorNumber = 999'999'999;
constexpr qint64 maxReceiptNumber = 999'999'999'999'999'999;

// The two categories whose donors need a first and a last name, and whose ID number without a type
// is checked as a South African ID.
bool isPerson(DonorCategory category)
{
    return category == DonorCategory::naturalPerson || category == DonorCategory::parentGuardian;
}

// Keeps an empty cell as an unset optional rather than an empty string in the record.
std::optional<QString> optionalText(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// Reads one row into a record, noting each faulty cell.
class RowReader {
public:
    // Only mapped columns become keys, so an unmapped field reads as empty text. A row shorter
    // than the headings gives its missing trailing cells as empty: with mapping {"donorNumber",
    // "", "donorCategory"} and cells {" 12 ", "x"}, donorNumber reads "12" and donorCategory "".
    RowReader(ImportKind kind, const QStringList& mapping, const QStringList& cells, ImportRow& row)
        : _kind(kind), _row(row)
    {
        for (int column = 0; column < mapping.size(); ++column) {
            if (!mapping[column].isEmpty()) {
                _column.insert(mapping[column], column);
                _text.insert(mapping[column], column < cells.size() ? cells[column].trimmed() : QString());
            }
        }
    }

    QString text(const QString& key) const { return _text.value(key); }
    bool mapped(const QString& key) const { return _column.contains(key); }

    // An unmapped key has column -1: its message is still kept but no cell is marked. Only the
    // first fault of a column marks the cell, while every message goes to the row's list.
    void fault(const QString& key, const QString& message)
    {
        const int column = _column.value(key, -1);
        if (column >= 0 && !_row.cellProblems.contains(column)) {
            _row.cellProblems.insert(column, message);
        }
        _messages.append({column, ImportColumns::label(_kind, key) + QStringLiteral(": ") + message});
    }

    // The messages in column order (those of unmapped fields last).
    void finish()
    {
        // Cast to unsigned, column -1 becomes the largest value, so messages of unmapped fields
        // sort after every mapped column; the stable sort keeps each column's messages in the
        // order they were raised.
        std::stable_sort(_messages.begin(), _messages.end(),
                         [](const auto& a, const auto& b) { return unsigned(a.first) < unsigned(b.first); });
        for (const auto& m : _messages) {
            _row.problems.append(m.second);
        }
        // A row stays good unless some fault was raised, so run must call finish before it reads
        // row.state.
        if (!_row.problems.isEmpty()) {
            _row.state = ImportRow::State::faulty;
        }
    }

private:
    ImportKind _kind;
    ImportRow& _row;
    // Field key to its column index, used to mark the faulty cell.
    QHash<QString, int> _column;
    // Field key to its trimmed cell text.
    QHash<QString, QString> _text;
    // (column, labelled message) pairs, sorted and moved into the row by finish.
    QList<QPair<int, QString>> _messages;
};

// Gives a date at midnight, or nothing when the cell is empty, unreadable or outside the allowed
// range; an empty cell is a fault only when required is set.
std::optional<QDateTime> pastDate(RowReader& r, const QString& key, bool required)
{
    const QString t = r.text(key);
    if (t.isEmpty()) {
        if (required) {
            r.fault(key, requiredText);
        }
        return std::nullopt;
    }
    const auto d = ImportValues::date(t);
    if (!d) {
        r.fault(key, QStringLiteral("\"%1\" is no date: write it as yyyy-MM-dd or dd/MM/yyyy.").arg(t));
        return std::nullopt;
    }
    if (*d < QDate(1900, 1, 1) || *d > QDate::currentDate()) {
        r.fault(key, QStringLiteral("The date must lie between 1900-01-01 and today."));
        return std::nullopt;
    }
    return QDateTime(*d, QTime(0, 0));
}

// Both callers read required numbers, so an empty cell always faults. On any fault this returns
// nothing, and callers store 0, which the later checks treat as no number.
std::optional<qint64> wholeNumber(RowReader& r, const QString& key, qint64 max)
{
    const QString t = r.text(key);
    if (t.isEmpty()) {
        r.fault(key, requiredText);
        return std::nullopt;
    }
    const auto n = ImportValues::number(t, max);
    if (!n) {
        r.fault(key, QStringLiteral("\"%1\" is no whole number from 1 to %2.").arg(t).arg(max));
    }
    return n;
}

// Fills row.donor field by field, faulting each bad cell, so one row can carry many messages;
// after a fault a field keeps its default value, and the faulty state keeps the row out of the
// batches.
void readDonor(RowReader& r, ImportRow& row, qint64 clientId)
{
    KVDonor& d = row.donor;
    d.clientId = clientId;
    d.donorNumber = wholeNumber(r, QStringLiteral("donorNumber"), maxDonorNumber).value_or(0);
    const QString categoryText = r.text(QStringLiteral("donorCategory"));
    if (categoryText.isEmpty()) {
        r.fault(QStringLiteral("donorCategory"), requiredText);
    } else if (const auto c = ImportValues::category(categoryText)) {
        d.donorCategory = *c;
    } else {
        r.fault(QStringLiteral("donorCategory"),
                QStringLiteral("\"%1\" is no category: use Church, Company, Natural Person, School, "
                               "Trust / Foundation or Parent / Guardian.")
                    .arg(categoryText));
    }
    // A register without a status column holds active donors.
    const QString statusText = r.text(QStringLiteral("donorStatus"));
    // An empty or unmapped status falls to active; only non-empty text that ImportValues::status
    // cannot read faults.
    if (const auto s = statusText.isEmpty() ? std::optional(DonorStatus::active) : ImportValues::status(statusText)) {
        d.donorStatus = *s;
    } else {
        r.fault(QStringLiteral("donorStatus"),
                QStringLiteral("\"%1\" is no status: use Active or Inactive.").arg(statusText));
    }
    d.donorTitle = optionalText(r.text(QStringLiteral("donorTitle")));
    d.donorInitials = optionalText(r.text(QStringLiteral("donorInitials")));
    d.donorFirstName = optionalText(r.text(QStringLiteral("donorFirstName")));
    d.donorLastName = optionalText(r.text(QStringLiteral("donorLastName")));
    d.donorTradingName = optionalText(r.text(QStringLiteral("donorTradingName")));
    // The category is parsed again because d.donorCategory keeps its default when the text was
    // unreadable; the name rules are then skipped rather than checked against a category the row
    // never named.
    const bool categoryKnown = ImportValues::category(categoryText).has_value();
    if (categoryKnown && isPerson(d.donorCategory)) {
        if (!d.donorFirstName) {
            r.fault(QStringLiteral("donorFirstName"), requiredText);
        }
        if (!d.donorLastName) {
            r.fault(QStringLiteral("donorLastName"), requiredText);
        }
    } else if (categoryKnown && !d.donorTradingName) {
        r.fault(QStringLiteral("donorTradingName"),
                QStringLiteral("Trading name is required for any category other than Natural Person."));
    }
    d.donorIDNumber = r.text(QStringLiteral("donorIDNumber"));
    if (const QString typeText = r.text(QStringLiteral("donorIDType")); !typeText.isEmpty()) {
        d.donorIDType = ImportValues::idType(typeText);
        if (!d.donorIDType) {
            d.donorIDType = typeText; // the row is faulty: kept as written, checked as no known type
            r.fault(QStringLiteral("donorIDType"),
                    QStringLiteral("\"%1\" is no ID type: use %2 or leave it empty.")
                        .arg(typeText, NatureOfPerson::idTypes().join(QStringLiteral(", "))));
        }
    }
    d.countryOfIssue = optionalText(r.text(QStringLiteral("countryOfIssue")));
    d.donorIncomeTaxNumber = r.text(QStringLiteral("donorIncomeTaxNumber"));
    d.donorPhysicalAddress = r.text(QStringLiteral("donorPhysicalAddress"));
    d.donorPostalAddress = r.text(QStringLiteral("donorPostalAddress"));
    const QString languageText = r.text(QStringLiteral("donorLanguage"));
    if (languageText.isEmpty()) {
        r.fault(QStringLiteral("donorLanguage"), requiredText);
    } else if (const auto l = ImportValues::language(languageText)) {
        d.donorLanguage = *l;
    } else {
        r.fault(QStringLiteral("donorLanguage"),
                QStringLiteral("\"%1\" is no language the register knows.").arg(languageText));
    }
    const QString genderText = r.text(QStringLiteral("donorGender"));
    // ImportValues::gender reads empty text as not specified, so a blank or unmapped gender never
    // faults.
    if (const auto g = ImportValues::gender(genderText)) {
        d.donorGender = *g;
    } else {
        r.fault(QStringLiteral("donorGender"),
                QStringLiteral("\"%1\" is no gender: use Male, Female, Other or leave it empty.").arg(genderText));
    }
    d.donorEmailAddress = r.text(QStringLiteral("donorEmailAddress"));
    d.donorBirthDate = pastDate(r, QStringLiteral("donorBirthDate"), false);
    d.donorTelephoneNumber = optionalText(r.text(QStringLiteral("donorTelephoneNumber")));
    d.donorMobileNumber = optionalText(r.text(QStringLiteral("donorMobileNumber")));
    if (const QString natureText = r.text(QStringLiteral("natureOfPerson")); !natureText.isEmpty()) {
        d.natureOfPerson = ImportValues::natureOfPerson(natureText);
        if (!d.natureOfPerson) {
            r.fault(QStringLiteral("natureOfPerson"),
                    QStringLiteral("\"%1\" is no nature of person SARS knows: use one such as Individual or Private "
                                   "company, or leave it empty.")
                        .arg(natureText));
        }
    }
    // The identity and tax checks run last, on the donor as filled so far, so they see the parsed
    // category and ID type.
    for (const auto& [key, message] : ImportCheck::donorNumberProblems(d)) {
        r.fault(key, message);
    }
}

void readReceipt(RowReader& r, ImportRow& row)
{
    KVReceipt& rc = row.receipt;
    // The donor number goes on the row, not the receipt, since the batch names the donor by it.
    row.donorNumber = wholeNumber(r, QStringLiteral("donorNumber"), maxDonorNumber).value_or(0);
    rc.receiptNumber = wholeNumber(r, QStringLiteral("receiptNumber"), maxReceiptNumber).value_or(0);
    if (const auto date = pastDate(r, QStringLiteral("receiptDate"), true)) {
        rc.receiptDate = *date;
    }
    const QString amountText = r.text(QStringLiteral("receiptAmount"));
    // Parsed before the empty test; an amount that parses but fails isValidReceiptAmount gets the
    // same message as unreadable text.
    const auto amount = ImportValues::amount(amountText);
    if (amountText.isEmpty()) {
        r.fault(QStringLiteral("receiptAmount"), requiredText);
    } else if (!amount || !amount->isValidReceiptAmount()) {
        r.fault(
            QStringLiteral("receiptAmount"),
            QStringLiteral("\"%1\" is no amount above R 0.00, such as 1500, R 1 500,00 or 1,500.00.").arg(amountText));
    } else {
        rc.receiptAmount = *amount;
    }
    rc.receiptDescription = optionalText(r.text(QStringLiteral("receiptDescription")));
    const QString kindText = r.text(QStringLiteral("donationKind"));
    // An empty or unmapped kind reads as cash, so the fault only meets text that names no known
    // kind.
    rc.donationKind = ImportValues::donationKind(kindText);
    if (!rc.donationKind) {
        r.fault(QStringLiteral("donationKind"),
                QStringLiteral("\"%1\" is no donation kind: use Cash / EFT or In kind.").arg(kindText));
    } else if (rc.isInKind()) {
        // SARS asks what was given and how its value was determined.
        for (const QString key : {QStringLiteral("inKindDescription"), QStringLiteral("valuationBasis")}) {
            // Both in-kind fields are checked, and an empty one faults and stays unset; the
            // ternary below picks which member the text is written to.
            const QString text = r.text(key);
            if (text.isEmpty()) {
                r.fault(key, QStringLiteral("Required for a donation in kind"));
            }
            (key == QLatin1String("inKindDescription") ? rc.inKindDescription : rc.valuationBasis) = optionalText(text);
        }
    }
}

// Quotes a field only when it holds a comma, quote or line break, doubling inner quotes: say "hi"
// becomes "say ""hi""".
void writeCsvField(QByteArray& out, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    if (utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') || utf8.contains('\r')) {
        out += '"';
        out += QByteArray(utf8).replace("\"", "\"\"");
        out += '"';
    } else {
        out += utf8;
    }
}

// Always separates by comma and ends each record with CR LF, whatever separator the source file
// used.
void writeCsvRecord(QByteArray& out, const QStringList& fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        writeCsvField(out, fields[i]);
    }
    out += "\r\n";
}

} // namespace

QList<QPair<QString, QString>> ImportCheck::donorNumberProblems(const KVDonor& d)
{
    // The donor form's rules at capture, which the service applies too: a row they refuse would
    // fail its whole batch. A person's number without a type is checked as a South African ID,
    // the document most registers hold.
    KVDonor checked = d;
    // Only the copy gets the assumed type, so the imported donor keeps the ID type its row gave
    // (none here) while the checks treat the number as a South African ID.
    if (isPerson(d.donorCategory) && !d.donorIDNumber.isEmpty() && !d.donorIDType) {
        checked.donorIDType = NatureOfPerson::saIdType();
    }
    QList<QPair<QString, QString>> problems;
    for (const DonorProblem& p : DonorChecks::problems(checked, DonorChecks::capture)) {
        problems.append({p.field, p.message});
    }
    return problems;
}

ImportPreview ImportCheck::run(ImportKind kind, ImportTable table, QStringList mapping, const ImportRegister& known,
                               qint64 clientId)
{
    ImportPreview preview;
    preview.kind = kind;
    // Pads the mapping to one entry per heading; the empty entries map nothing, and the preview
    // keeps this full-length mapping.
    while (mapping.size() < table.headings.size()) {
        mapping.append(QString());
    }
    for (const ImportField& f : ImportColumns::fields(kind)) {
        // A missing required column is listed once here, and every row also faults that field as
        // required, with the message sorted last since no cell can be marked.
        if (f.required && !mapping.contains(f.key)) {
            preview.missingColumns.append(f.label);
        }
    }
    // Keys seen earlier in the file, and the data row that first held each.
    QHash<qint64, int> donorsInFile;
    // Keyed by (donor number, receipt number), so receipt numbers need only be unique per donor.
    QHash<QPair<qint64, qint64>, int> receiptsInFile;
    preview.rows.reserve(table.rows.size());
    for (int i = 0; i < table.rows.size(); ++i) {
        ImportRow row;
        RowReader r(kind, mapping, table.rows[i], row);
        if (kind == ImportKind::donors) {
            readDonor(r, row, clientId);
            const qint64 number = row.donor.donorNumber;
            // Only a read number takes part; 0 means the number already faulted. The first row
            // holding a number stays good and each later one faults.
            if (number > 0) {
                const auto first = donorsInFile.constFind(number);
                if (first != donorsInFile.constEnd()) {
                    // Shown as i + 2, the row a spreadsheet shows: one for the heading row and one
                    // for counting from 1, so data row 0 is row 2.
                    r.fault(QStringLiteral("donorNumber"),
                            QStringLiteral("Donor number must be unique: row %1 holds %2 too.")
                                .arg(*first + 2)
                                .arg(number));
                } else {
                    donorsInFile.insert(number, i);
                }
            }
        } else {
            readReceipt(r, row);
            const QPair<qint64, qint64> key{row.donorNumber, row.receipt.receiptNumber};
            // An unknown donor wins over the duplicate check, and such a row's key is never
            // recorded, so it cannot make a later row a duplicate.
            if (row.donorNumber > 0 && !known.donorNumbers.contains(row.donorNumber)) {
                r.fault(QStringLiteral("donorNumber"),
                        QStringLiteral("No donor has the number %1. Import the donors first.").arg(row.donorNumber));
            } else if (row.donorNumber > 0 && key.second > 0) {
                const auto first = receiptsInFile.constFind(key);
                if (first != receiptsInFile.constEnd()) {
                    r.fault(QStringLiteral("receiptNumber"),
                            QStringLiteral("The donor's receipt number must be unique: row %1 holds %2 too.")
                                .arg(*first + 2)
                                .arg(key.second));
                } else {
                    receiptsInFile.insert(key, i);
                }
            }
        }
        r.finish();
        // Only a row with no faults can become existing; a faulty row stays faulty even when the
        // register holds its key.
        if (row.state == ImportRow::State::good &&
            (kind == ImportKind::donors ? known.donorNumbers.contains(row.donor.donorNumber)
                                        : known.receipts.contains({row.donorNumber, row.receipt.receiptNumber}))) {
            row.state = ImportRow::State::existing;
        }
        switch (row.state) {
        case ImportRow::State::good:
            ++preview.good;
            break;
        case ImportRow::State::faulty:
            ++preview.faulty;
            break;
        case ImportRow::State::existing:
            ++preview.existing;
            break;
        }
        preview.rows.append(std::move(row));
    }
    // The table and mapping move into the preview only after the loop, which reads table.rows by
    // reference throughout.
    preview.table = std::move(table);
    preview.mapping = std::move(mapping);
    return preview;
}

QByteArray ImportCheck::faultyRowsCsv(const ImportPreview& preview)
{
    // Starts with the UTF-8 byte order mark.
    QByteArray out("\xEF\xBB\xBF");
    writeCsvRecord(out, preview.table.headings + QStringList{QStringLiteral("Message")});
    for (qsizetype i = 0; i < preview.rows.size(); ++i) {
        if (preview.rows[i].state != ImportRow::State::faulty) {
            continue;
        }
        // Relies on rows[i] being the check of table.rows[i], which run keeps by appending one row
        // per table row in order.
        QStringList cells = preview.table.rows[i];
        // Pads short rows so the message lands under the "Message" heading.
        while (cells.size() < preview.table.headings.size()) {
            cells.append(QString());
        }
        // All of a row's messages share one cell, joined by spaces, in the order finish sorted
        // them.
        cells.append(preview.rows[i].problems.join(QStringLiteral(" ")));
        writeCsvRecord(out, cells);
    }
    return out;
}

// Only good rows go out; faulty and existing ones are skipped. With perBatch 2 and five good rows,
// the result is arrays of 2, 2 and 1 records.
QList<QByteArray> ImportCheck::batches(const ImportPreview& preview, int perBatch)
{
    QList<QByteArray> out;
    QByteArray batch;
    int inBatch = 0;
    // Closes the open array if it holds any record and starts a new one; called when a batch fills
    // and once at the end, so a last partial batch is kept and no empty array is emitted.
    const auto close = [&] {
        if (inBatch > 0) {
            out.append(batch + ']');
        }
        batch.clear();
        inBatch = 0;
    };
    for (const ImportRow& row : preview.rows) {
        if (row.state != ImportRow::State::good) {
            continue;
        }
        // The first record opens the array and each later one is led by a comma.
        batch += inBatch == 0 ? '[' : ',';
        if (preview.kind == ImportKind::donors) {
            batch += row.donor.toJson();
        } else {
            const KVReceipt& r = row.receipt;
            JsonWriter w;
            w.beginObject();
            w.key("donorNumber").value(row.donorNumber);
            w.key("receiptNumber").value(r.receiptNumber);
            w.key("receiptDate").value(NVHelper::dateTimeToMySQLDateTime(r.receiptDate));
            w.key("receiptAmount").amount(r.receiptAmount);
            w.key("receiptDescription").value(r.receiptDescription);
            // A cash receipt sends no donationKind and no in-kind fields.
            if (r.isInKind()) {
                w.key("donationKind").value(r.donationKind);
                w.key("inKindDescription").value(r.inKindDescription);
                w.key("valuationBasis").value(r.valuationBasis);
            }
            w.endObject();
            batch += w.take();
        }
        // A perBatch of zero or less never matches, so every good row then lands in one array.
        if (++inBatch == perBatch) {
            close();
        }
    }
    close();
    return out;
}
