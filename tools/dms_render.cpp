// dms-render: builds one document of the application from records in their JSON forms, with the
// application's own code, and writes it into a chosen folder under the name the application
// would give it. Used by the tests, the benchmarks and for looking at layouts.

#include "classes/helper/excel_helper.h"
#include "classes/helper/excel_workbooks.h"
#include "classes/providers/provider_receipt.h"
#include "classes/receipt_list_decoder.h"
#include "core/nv_utf8.h"
#include "decode_error.h"
#include "donor_enums.h"
#include "kv_client.h"
#include "kv_donor.h"
#include "kv_donor_redacted.h"
#include "kv_receipt.h"
#include "mail/certificate_mail_run.h"
#include "mail/mail_error.h"
#include "mail/mail_settings.h"
#include "pdf/helper/pdf_helper.h"
#include "pdf/helper/pdf_tax_certificate_helper.h"
#include "pdf/pdf_donor_export.h"
#include "pdf/pdf_donor_receipt_afrikaans.h"
#include "pdf/pdf_donor_receipt_english.h"
#include "pdf/pdf_receipts_report.h"
#include "pdf/pdf_tax_certificate.h"
#include "pdf/tax_certificate_run.h"
#include "sars/it3d_readiness.h"
#include "sars/it3d_return.h"

#include <QCommandLineParser>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>

namespace {

// A problem with the command line or an input file: told as it is, exit status 2.
struct UsageError {
    // The text printed after the "dms-render: " prefix; main turns any UsageError into exit status
    // 2, apart from the exit status 1 of build and mail errors.
    QString message;
};

// The KIND names main accepts as the one positional argument; certificates-year and it3d are
// handled in main itself, and every other name is dispatched by Render::run.
const QStringList kinds = {
    QStringLiteral("receipt-en"),         QStringLiteral("receipt-af"),    QStringLiteral("certificate"),
    QStringLiteral("certificate-yearly"), QStringLiteral("donor-list"),    QStringLiteral("receipts-report"),
    QStringLiteral("donors-xlsx"),        QStringLiteral("receipts-xlsx"), QStringLiteral("receipts-xlsx-global"),
    QStringLiteral("certificates-year"),  QStringLiteral("it3d"),          QStringLiteral("it3d-xlsx"),
};

// Opens and parses one input file, turning an unreadable file or bad JSON into a UsageError that
// names the path and, for bad JSON, the byte offset of the parse error.
QJsonDocument readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw UsageError{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw UsageError{
            QStringLiteral("%1 is not JSON (offset %2): %3").arg(path).arg(error.offset).arg(error.errorString())};
    }
    return document;
}

// Record must provide a static fromJson taking a QJsonObject; its KVDecodeError is rewrapped with
// the path in front, so a bad record is a usage problem with exit 2.
template <typename Record> Record readObject(const QString& path)
{
    const QJsonDocument document = readJson(path);
    if (!document.isObject()) {
        throw UsageError{QStringLiteral("%1 must hold one JSON object").arg(path)};
    }
    try {
        return Record::fromJson(document.object());
    } catch (const KVDecodeError& e) {
        throw UsageError{QStringLiteral("%1: %2").arg(path, QString::fromStdString(e.what()))};
    }
}

// Decodes every element in file order; the first non-object or undecodable element aborts the
// whole read, so no partial list is ever returned. An empty array gives an empty list.
template <typename Record> QList<Record> readArray(const QString& path)
{
    const QJsonDocument document = readJson(path);
    if (!document.isArray()) {
        throw UsageError{QStringLiteral("%1 must hold a JSON array").arg(path)};
    }
    const QJsonArray array = document.array();
    QList<Record> records;
    records.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isObject()) {
            // The index counts from zero, as in "receipts.json: element 3 is not an object".
            throw UsageError{QStringLiteral("%1: element %2 is not an object").arg(path).arg(i)};
        }
        try {
            records.append(Record::fromJson(array[i].toObject()));
        } catch (const KVDecodeError& e) {
            throw UsageError{
                QStringLiteral("%1: element %2: %3").arg(path).arg(i).arg(QString::fromStdString(e.what()))};
        }
    }
    return records;
}

// Accepts only the yyyy-MM-dd form; "2025-03-01" becomes 2025-03-01 at 00:00, and anything else is
// a UsageError naming the option.
QDateTime parseDay(const QString& option, const QString& text)
{
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) {
        throw UsageError{QStringLiteral("--%1 wants a date as yyyy-MM-dd, not \"%2\"").arg(option, text)};
    }
    return QDateTime(date, QTime(0, 0));
}

// Resolves a criterion option to a member of E: an empty value means no criterion, then the JSON
// name is tried through fromName, then each member's display text; when nothing matches, the error
// lists every member's JSON name.
template <typename E>
std::optional<E> parseMember(const QString& option, const QString& text, std::optional<E> (*fromName)(const QString&),
                             const std::vector<E>& members)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (const auto value = fromName(text)) {
        return value;
    }
    // The display text is accepted too ("Natural Person" as well as "naturalPerson").
    for (const E member : members) {
        if (displayText(member) == text) {
            return member;
        }
    }
    QStringList names;
    for (const E member : members) {
        names << jsonName(member);
    }
    throw UsageError{
        QStringLiteral("--%1 \"%2\" names none of: %3").arg(option, text, names.join(QStringLiteral(", ")))};
}

// QCoro::waitFor never returns when its task throws: the error is carried out as a value and
// raised again after the wait.
template <typename T> struct Outcome {
    // Default-constructed when the task throws, so T must be default-constructible.
    T value;
    // Null on success; otherwise the exception the task threw.
    std::exception_ptr error;
};

// Wraps a task so that any exception leaves it as an Outcome value instead of propagating out of
// the coroutine.
template <typename T> QCoro::Task<Outcome<T>> catching(QCoro::Task<T> task)
{
    try {
        T value = co_await std::move(task);
        co_return Outcome<T>{std::move(value), nullptr};
    } catch (...) {
        co_return Outcome<T>{T(), std::current_exception()};
    }
}

// Runs the task to the end with QCoro::waitFor, then raises the captured exception again so main's
// catch clauses see its original type (UsageError, MailError or a std::exception).
template <typename T> T waitAndRethrow(QCoro::Task<T> task)
{
    Outcome<T> outcome = QCoro::waitFor(catching(std::move(task)));
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    return std::move(outcome.value);
}

// Builds documents from the parsed command line; each accessor reads and decodes its file again on
// every call, so nothing is cached between the steps of a kind.
class Render {
public:
    // Only a reference is kept: the parser must outlive the Render.
    explicit Render(const QCommandLineParser& args) : _args(args) {}

    // Dispatches on the KIND string. Each branch reads only the files its document needs, so
    // required() reports a missing option for that kind alone; the returned string is what main
    // prints.
    QCoro::Task<QString> run(const QString& kind)
    {
        if (kind == QLatin1String("receipt-en")) {
            PDFDonorReceiptEnglish document;
            co_return co_await document.generatePDF(client(), donor(), firstReceipt());
        }
        if (kind == QLatin1String("receipt-af")) {
            PDFDonorReceiptAfrikaans document;
            co_return co_await document.generatePDF(client(), donor(), firstReceipt());
        }
        if (kind == QLatin1String("certificate")) {
            PDFTaxCertificate document;
            // The single-receipt certificate uses only the first receipt in file order, with false
            // where the yearly one passes true.
            QList<KVReceipt> one;
            one.append(firstReceipt());
            co_return co_await document.generatePDF(client(), donor(), one, false);
        }
        if (kind == QLatin1String("certificate-yearly")) {
            PDFTaxCertificate document;
            // As in the application: cancelled receipts count in no certificate.
            QList<KVReceipt> counted;
            for (const KVReceipt& r : receipts()) {
                if (!r.isCancelled())
                    counted.append(r);
            }
            co_return co_await document.generatePDF(client(), donor(), counted, true);
        }
        if (kind == QLatin1String("donor-list")) {
            PDFDonorExport document;
            KVDonorFilter criteria;
            // An empty option gives no criterion; with a value such as "naturalPerson",
            // parseMember matches the member or raises a usage error listing the valid names.
            criteria.category = parseMember(QStringLiteral("category"), _args.value(QStringLiteral("category")),
                                            &donorCategoryFromName, allDonorCategories());
            criteria.status = parseMember(QStringLiteral("status"), _args.value(QStringLiteral("status")),
                                          &donorStatusFromName, allDonorStatuses());
            criteria.gender = parseMember(QStringLiteral("gender"), _args.value(QStringLiteral("gender")),
                                          &donorGenderFromName, allDonorGenders());
            criteria.language = language();
            // A flag without a value: only its presence counts.
            criteria.needsAttention = _args.isSet(QStringLiteral("needs-attention"));
            co_return co_await document.generatePDF(std::move(criteria), _args.value(QStringLiteral("search")),
                                                    donors(), client());
        }
        if (kind == QLatin1String("receipts-report")) {
            co_return co_await receiptsReport();
        }
        if (kind == QLatin1String("donors-xlsx")) {
            co_return co_await ExcelHelper::saveExcelSheet(ExcelWorkbooks::donors(donors()), QStringLiteral("Donors"));
        }
        if (kind == QLatin1String("receipts-xlsx")) {
            // The donor list is optional here; without --donors an empty list is passed and the
            // receipts stay in file order.
            co_return co_await ExcelHelper::saveExcelSheet(
                ExcelWorkbooks::receipts(optionalDonors(), false, receipts()), QStringLiteral("Receipts"));
        }
        if (kind == QLatin1String("it3d-xlsx")) {
            co_return co_await it3dWorkbook();
        }
        if (kind == QLatin1String("receipts-xlsx-global")) {
            // Unlike receipts-xlsx, --donors is required and the receipts are sorted by date
            // first, through clientReceipts.
            co_return co_await ExcelHelper::saveExcelSheet(ExcelWorkbooks::receipts(donors(), true, clientReceipts()),
                                                           QStringLiteral("Receipts"));
        }
        // main passes only listed kinds and handles certificates-year and it3d before calling run,
        // so this is reached only by a name outside both.
        throw UsageError{QStringLiteral("unknown kind \"%1\"").arg(kind)};
    }

    // Every donor's yearly certificate of the tax year into --out, and the register.
    QCoro::Task<TaxCertificateRun::Result> certificatesYear()
    {
        // The year is checked before any file is read, so a bad --year fails without touching the
        // folder.
        const int year = taxYear();
        // Takes the full donor records from --donors-full and the whole receipt list; the folder
        // is the one main set from --out.
        TaxCertificateRun run(client(), readArray<KVDonor>(required("donors-full")), receipts(), year,
                              PDFHelper::documentsFolder(), _args.isSet(QStringLiteral("replace")));
        co_return co_await run.run();
    }

    // --send-mail: each certificate of the run that is there mailed to its donor, as the dialog
    // does; the record of sent mail lies beside the certificates.
    QCoro::Task<CertificateMailRun::Result> mailCertificates(const MailSettings& settings,
                                                             const TaxCertificateRun::Result& made)
    {
        // The receipt file is read again here, apart from the read done for the certificate run.
        const int year = taxYear();
        QList<CertificateMailRun::Item> items;
        // Only certificates that the run's result and the folder both yield are mailed; each item
        // pairs the donor with the file path and the receipt number.
        for (const auto& certificate :
             TaxCertificateRun::certificatesInFolder(made, receipts(), year, PDFHelper::documentsFolder()))
            items.append({certificate.donor, certificate.path, certificate.receiptNumber});
        CertificateMailRun run(settings, client(), items, year, PDFHelper::documentsFolder(),
                               _args.isSet(QStringLiteral("send-again")));
        co_return co_await run.run();
    }

    // it3d: the return of the period written into --out (its path), or, when something blocks
    // it, nothing written and the readiness list.
    struct It3dOutcome {
        // True only when the return file was saved.
        bool written = false;
        // The saved path when written; otherwise the readiness description of what blocks it.
        QString text;
    };
    // Checks readiness first and writes nothing when any problem is found; only a clean input is
    // turned into a file and saved.
    QCoro::Task<It3dOutcome> it3d() const
    {
        const It3dInput in = it3dInput();
        const QList<It3dProblem> problems = It3dReadiness::check(in);
        if (!problems.isEmpty()) {
            co_return It3dOutcome{false, It3dReadiness::describe(problems)};
        }
        const It3dFile file = It3dReturn::write(in);
        // Named, not a temporary inside the returned value: g++ 12 can free such a temporary twice.
        const QString path = co_await PDFHelper::saveBytes(file.fileName, file.bytes);
        co_return It3dOutcome{true, path};
    }

    // it3d-xlsx: the readiness list and, when nothing blocks, the return's records as a workbook.
    QCoro::Task<QString> it3dWorkbook() const
    {
        // Unlike it3d, the workbook is always saved: with problems it carries only the list, and
        // the return's records are built only when the list is empty.
        const It3dInput in = it3dInput();
        const QList<It3dProblem> problems = It3dReadiness::check(in);
        const std::optional<It3dFile> file =
            problems.isEmpty() ? std::optional<It3dFile>(It3dReturn::write(in)) : std::nullopt;
        co_return co_await ExcelHelper::saveExcelSheet(ExcelWorkbooks::it3dReturn(in.period, problems, file),
                                                       QStringLiteral("IT3d return"));
    }

private:
    It3dInput it3dInput() const
    {
        // Every call builds a fresh input, so the time stamp and the file id are taken anew each
        // time.
        It3dInput in;
        in.client = client();
        // Both ends are required, and only their dates are kept.
        in.period = {parseDay(QStringLiteral("from"), required("from")).date(),
                     parseDay(QStringLiteral("to"), required("to")).date()};
        // Equal dates pass, giving a one-day period.
        if (in.period.to < in.period.from) {
            throw UsageError{QStringLiteral("--to lies before --from")};
        }
        in.donors = readArray<KVDonor>(required("donors-full"));
        in.receipts = receipts();
        in.live = _args.isSet(QStringLiteral("live"));
        // Taken at call time, so two runs on the same files never carry the same creation time.
        in.createdAt = QDateTime::currentDateTime();
        in.uniqueFileId = It3dReturn::newUniqueFileId();
        // DMS_VERSION_TEXT must expand to a string literal for QStringLiteral to accept it.
        in.sourceSystemVersion = QStringLiteral(DMS_VERSION_TEXT);
        return in;
    }

    // Returns the year the tax year begins in: "2025" gives 2025; "25" is below 1900 and "abc"
    // fails toInt, and both raise a usage error.
    int taxYear() const
    {
        bool ok = false;
        const int year = required("year").toInt(&ok);
        if (!ok || year < 1900 || year > 9999) {
            throw UsageError{QStringLiteral("--year wants the year a tax year begins in, such as 2025")};
        }
        return year;
    }

    // Returns the option's value only when it was given, otherwise raises "this kind needs
    // --client" and the like, so each kind asks only for its own inputs.
    QString required(const char* option) const
    {
        const QString name = QString::fromLatin1(option);
        if (!_args.isSet(name)) {
            throw UsageError{QStringLiteral("this kind needs --%1").arg(name)};
        }
        return _args.value(name);
    }

    // Each call reads and decodes the file anew.
    KVClient client() const { return readObject<KVClient>(required("client")); }
    KVDonor donor() const { return readObject<KVDonor>(required("donor")); }
    QList<KVDonorRedacted> donors() const { return readArray<KVDonorRedacted>(required("donors")); }
    QList<KVDonorRedacted> optionalDonors() const
    {
        // --donors is read only when given; without it the list is empty, with no error.
        return _args.isSet(QStringLiteral("donors")) ? donors() : QList<KVDonorRedacted>{};
    }
    // Falls back to readArray when the file cannot be opened, when its bytes are not strict UTF-8
    // or when scanReceiptList returns nothing, so any error message comes from the JSON path.
    QList<KVReceipt> receipts() const
    {
        // A list in the backend's reply form is read straight into records, as the application
        // reads the reply; anything else through the JSON document, for its precise message.
        const QString path = required("receipts");
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            try {
                if (auto quick = scanReceiptList(NVUtf8::decodeStrict(file.readAll()))) {
                    return std::move(*quick);
                }
            } catch (const NVDecodeCharsetException&) {
            }
        }
        return readArray<KVReceipt>(path);
    }
    // All of the client's receipts as the receipt store holds them: ascending by date.
    QList<KVReceipt> clientReceipts() const
    {
        // Sorted in place into ascending date order, the order the report and the global workbook
        // expect.
        QList<KVReceipt> all = receipts();
        ReceiptProvider::sortByDate(all);
        return all;
    }
    // The first receipt in file order, not the earliest by date; an empty file is a usage error.
    KVReceipt firstReceipt() const
    {
        const QList<KVReceipt> all = receipts();
        if (all.isEmpty()) {
            throw UsageError{QStringLiteral("--receipts holds no receipt")};
        }
        return all.first();
    }

    // An empty value means no language criterion; any other value must equal one of the keys from
    // donorLanguages(), and the key itself is returned.
    std::optional<QString> language() const
    {
        const QString key = _args.value(QStringLiteral("language"));
        if (key.isEmpty()) {
            return std::nullopt;
        }
        for (const auto& [languageKey, name] : donorLanguages()) {
            if (languageKey == key) {
                return key;
            }
        }
        throw UsageError{QStringLiteral("--language \"%1\" is no language key").arg(key)};
    }

    // The drawer's flow: the same checks and messages before the document is built.
    QCoro::Task<QString> receiptsReport()
    {
        // --from is required and --to is optional; a missing --to passes an empty end to the
        // selection and the report.
        const QDateTime from = parseDay(QStringLiteral("from"), required("from"));
        std::optional<QDateTime> to;
        if (_args.isSet(QStringLiteral("to"))) {
            to = parseDay(QStringLiteral("to"), _args.value(QStringLiteral("to")));
        }
        // These errors are std::runtime_error, not UsageError, so they end with exit status 1 and
        // the drawer's wording; equal dates pass.
        if (to && *to < from) {
            throw std::runtime_error("The to date cannot be before the from date.");
        }
        // Selection runs on the date-sorted list; when nothing falls in range, no document is
        // built.
        QList<KVReceipt> selected = PDFReceiptsReport::selectReceipts(clientReceipts(), from, to);
        if (selected.isEmpty()) {
            throw std::runtime_error("There are no receipts dated with the selected date(s).");
        }
        PDFReceiptsReport document;
        co_return co_await document.generatePDF(from, to, client(), donors(), std::move(selected));
    }

    const QCommandLineParser& _args;
};

// ---- --send-mail ----------------------------------------------------------------------------

// Read before any certificate is made, so that a mistake in them costs nothing.
std::optional<MailSettings> mailSettings(const QCommandLineParser& parser)
{
    // --send-again without --send-mail is rejected, so it never silently does nothing.
    if (!parser.isSet(QStringLiteral("send-mail"))) {
        if (parser.isSet(QStringLiteral("send-again"))) {
            throw UsageError{QStringLiteral("--send-again goes with --send-mail SETTINGS.json")};
        }
        return std::nullopt;
    }
    try {
        // A MailError while reading the settings becomes a UsageError, so bad settings end with
        // exit 2 before any certificate is made.
        return MailSettings::fromFile(parser.value(QStringLiteral("send-mail")));
    } catch (const MailError& e) {
        throw UsageError{e.message()};
    }
}

// "Created 2, skipped 0, failed 1." and, with mail, ", mailed N, mail failed K." at its end.
QString summaryLine(const TaxCertificateRun::Result& made, const std::optional<CertificateMailRun::Result>& mailed)
{
    // With mail, the final period is dropped and the mail counts are added: "Created 2, skipped 0,
    // failed 1." and 3 sent, 0 failed give "Created 2, skipped 0, failed 1, mailed 3, mail failed
    // 0.".
    QString line = TaxCertificateRun::summaryText(made);
    if (mailed) {
        if (line.endsWith(QLatin1Char('.'))) {
            line.chop(1);
        }
        line += QStringLiteral(", mailed %1, mail failed %2.").arg(mailed->sent).arg(mailed->failed);
    }
    return line;
}

bool mailFailed(const CertificateMailRun::Result& mailed)
{
    // A stopped run counts as failed even when no single mail failed.
    return mailed.failed > 0 || !mailed.stopReason.isEmpty();
}

// The donors to post a printed certificate to on standard output; what went wrong on standard error.
void reportMail(const CertificateMailRun::Result& mailed, QTextStream& out, QTextStream& err)
{
    // Donors without an address go to standard output, since their certificates still have to be
    // posted.
    for (const auto& row : mailed.rows) {
        if (row.status == CertificateMailRun::Status::noAddress) {
            out << "No e-mail address, to print: " << row.certificatePath << Qt::endl;
        }
    }
    for (const auto& row : mailed.rows) {
        if (row.status == CertificateMailRun::Status::failed) {
            // The address is trimmed before printing, so stray whitespace in the record does not
            // show in the message.
            err << "dms-render: donor " << row.donor.donorNumber << ": mail to "
                << row.donor.donorEmailAddress.trimmed() << " failed: " << row.reason << Qt::endl;
        }
    }
    if (!mailed.stopReason.isEmpty()) {
        // notDone counts the certificates left unsent when the run stopped.
        err << "dms-render: mail stopped, " << mailed.notDone
            << " not sent; run again once the cause is fixed: nobody is mailed twice." << Qt::endl;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Renders without a display unless the caller chose a platform; a variable that is set but
    // empty counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("dms-render"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Builds one document of the Donor Management System from JSON records.\nKIND: ") +
        kinds.join(QStringLiteral(", ")));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("KIND"), QStringLiteral("the document to build"));
    // Adds options that take a value; the flags (replace, send-again, live, needs-attention) are
    // added directly without a value name.
    const auto option = [&](const char* name, const char* description, const char* valueName) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description),
                                            QString::fromLatin1(valueName)));
    };
    option("out", "folder to write the document into (created if missing)", "DIR");
    option("client", "the client, one KVClient object", "FILE");
    option("donor", "the donor, one full KVDonor object", "FILE");
    option("donors", "the donor list, an array of KVDonorRedacted objects", "FILE");
    option("receipts", "an array of KVReceipt objects", "FILE");
    option("donors-full", "certificates-year, it3d: every donor, an array of full KVDonor objects", "FILE");
    option("year", "certificates-year: the year the tax year begins in", "YYYY");
    parser.addOption(QCommandLineOption(
        QStringLiteral("replace"), QStringLiteral("certificates-year: replace certificates already in the folder")));
    option("send-mail", "certificates-year: e-mail each certificate with these mail settings", "SETTINGS.json");
    parser.addOption(QCommandLineOption(QStringLiteral("send-again"),
                                        QStringLiteral("certificates-year: mail donors already recorded as sent too")));
    option("logo", "image standing in for the client's uploaded logo", "FILE");
    option("today", "the date taken as today", "yyyy-MM-dd");
    option("from", "receipts report, it3d: the (first) day", "yyyy-MM-dd");
    option("to", "receipts report, it3d: the last day of a range", "yyyy-MM-dd");
    parser.addOption(
        QCommandLineOption(QStringLiteral("live"), QStringLiteral("it3d: a live submission (a test file otherwise)")));
    option("category", "donor list heading: category criterion", "X");
    option("status", "donor list heading: status criterion", "X");
    option("gender", "donor list heading: gender criterion", "X");
    option("language", "donor list heading: language key criterion", "X");
    option("search", "donor list heading: search text", "TEXT");
    parser.addOption(
        QCommandLineOption(QStringLiteral("needs-attention"),
                           QStringLiteral("donor list heading: only donors whose SARS data needs attention")));
    // Handles --help and unknown options itself, ending the program before the try block is
    // entered.
    parser.process(app);

    QTextStream err(stderr);
    try {
        const QStringList positional = parser.positionalArguments();
        // Exactly one positional argument, and one of the listed kinds.
        if (positional.size() != 1 || !kinds.contains(positional.first())) {
            throw UsageError{QStringLiteral("give one KIND of: ") + kinds.join(QStringLiteral(", "))};
        }
        if (!parser.isSet(QStringLiteral("out"))) {
            throw UsageError{QStringLiteral("--out DIR is required")};
        }
        // A relative --out is resolved against the current directory; mkpath also succeeds when
        // the folder already exists.
        const QString out = QDir(parser.value(QStringLiteral("out"))).absolutePath();
        if (!QDir().mkpath(out)) {
            throw UsageError{QStringLiteral("cannot create the folder %1").arg(out)};
        }
        // From here on, every builder's documents folder is this one.
        PDFHelper::setDocumentsFolderOverride(out);
        // --today is validated like every other date, and a malformed value ends with exit 2.
        if (parser.isSet(QStringLiteral("today"))) {
            PDFHelper::setTodayOverride(
                parseDay(QStringLiteral("today"), parser.value(QStringLiteral("today"))).date());
        }
        // The logo is never fetched here: the given image, or none.
        QImage logo;
        if (parser.isSet(QStringLiteral("logo"))) {
            const QString path = parser.value(QStringLiteral("logo"));
            if (!logo.load(path)) {
                throw UsageError{QStringLiteral("cannot read the image %1").arg(path)};
            }
        }
        // A null image, when no --logo was given, becomes an empty optional.
        PDFHelper::setLogoOverride(logo.isNull() ? std::optional<QImage>{} : std::optional<QImage>{logo});

        Render render(parser);
        // The order is fixed: mail settings first, then the certificates, then the mail, then the
        // register path and summary on standard output and the problems on standard error.
        if (positional.first() == QLatin1String("certificates-year")) {
            const std::optional<MailSettings> mail = mailSettings(parser);
            const TaxCertificateRun::Result result = waitAndRethrow(render.certificatesYear());
            std::optional<CertificateMailRun::Result> mailed;
            if (mail) {
                mailed = waitAndRethrow(render.mailCertificates(*mail, result));
            }
            QTextStream out(stdout);
            out << result.registerPath << Qt::endl << summaryLine(result, mailed) << Qt::endl;
            if (mailed) {
                reportMail(*mailed, out, err);
            }
            // Failure lines are asked for across all rows of the result, so each failed
            // certificate is named.
            for (const QString& line : TaxCertificateRun::failureLines(result, int(result.rows.size()))) {
                err << "dms-render: " << line << Qt::endl;
            }
            // Exit 1 when any certificate failed or the mail failed or stopped; otherwise 0.
            return result.failed > 0 || (mailed && mailFailed(*mailed)) ? 1 : 0;
        }
        if (positional.first() == QLatin1String("it3d")) {
            const Render::It3dOutcome outcome = waitAndRethrow(render.it3d());
            QTextStream out(stdout);
            // Either the saved path or the readiness list.
            out << outcome.text;
            if (outcome.written) {
                out << Qt::endl;
                return 0;
            }
            // Flushed before the standard error message, so the list comes first when both streams
            // share one terminal.
            out.flush();
            err << "dms-render: the return was not written; the list above says what blocks it" << Qt::endl;
            return 1;
        }
        // Every other kind prints the string run returns, then exits 0.
        QTextStream(stdout) << waitAndRethrow(render.run(positional.first())) << Qt::endl;
        return 0;
    } catch (const MailError& e) {
        err << "dms-render: " << e.message() << Qt::endl;
        return 1;
    } catch (const UsageError& e) {
        err << "dms-render: " << e.message << Qt::endl;
        return 2;
    } catch (const std::exception& e) {
        err << "dms-render: " << QString::fromStdString(e.what()) << Qt::endl;
        return 1;
    }
}
