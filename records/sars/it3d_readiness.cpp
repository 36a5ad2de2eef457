/*
 * Checks, before a return is written, that the organisation's settings, each reported donor and
 * each reported receipt carry what the IT3(d) file needs. check takes its receipts from
 * It3dReturn::reportedReceipts, so it walks the same receipts as the writer, in the same order,
 * and finds each receipt's donor in a map built from the input's donors. Donor problems come from
 * DonorChecks at sarsReturn scope plus rules only the file needs, and organisation problems come
 * from their own rules. checkTexts adds, for both, the texts that the pipe-delimited ISO-8859-1
 * file cannot hold, and describe flattens the result into lines.
 */
#include "it3d_readiness.h"

#include "donor_names.h"
#include "income_tax_number.h"
#include "sars/donor_checks.h"

#include <QHash>
#include <QSet>

using L = QLatin1StringView;

namespace {

// Every text goes into the file as one pipe-delimited ISO-8859-1 field: a "|" would split it
// and a character outside ISO-8859-1 cannot be written. Such texts are refused, not altered, so
// that what SARS receives is what the records say.
void checkTexts(QStringList& problems, const QList<std::pair<QString, QString>>& texts)
{
    // Each text yields at most two problems: one for a "|" and one for the first character above
    // 0xFF, the highest code point in ISO-8859-1.
    for (const auto& [label, value] : texts) {
        if (value.contains(QLatin1Char('|'))) {
            problems << QStringLiteral("%1 holds \"|\", which the return cannot carry: remove it").arg(label);
        }
        for (const QChar ch : value) {
            if (ch.unicode() > 0xFF) {
                problems << QStringLiteral("%1 holds \"%2\", which the return cannot carry: write it another way")
                                .arg(label, QString(ch));
                // Stopping at the first such character means a text written in another script
                // gives one message, not one per character.
                break;
            }
        }
    }
}

// Absent and whitespace-only are treated alike, so a contact name of "   " is reported as missing.
bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

QStringList It3dReadiness::organisationProblems(const KVClient& c)
{
    QStringList problems;
    // Trimmed before the check, so surrounding blanks are not counted against the 10 digits; write
    // trims the number the same way.
    const QString tax = c.incomeTaxNumber.value_or(QString()).trimmed();
    if (tax.isEmpty()) {
        problems << QStringLiteral("The organisation's income tax number is missing (Profile)");
    } else if (const QString p = IncomeTaxNumber::problem(tax); !p.isEmpty()) {
        problems << QStringLiteral("The organisation's income tax number: %1").arg(p);
    }
    if (blank(c.pboNumber))
        problems << QStringLiteral("The organisation's PBO number is missing (Profile)");
    if (blank(c.sarsContactName))
        problems << QStringLiteral("The SARS contact person's name is missing (Profile)");
    if (blank(c.sarsContactTelephone))
        problems << QStringLiteral("The SARS contact person's telephone is missing (Profile)");
    if (blank(c.sarsContactEmail))
        problems << QStringLiteral("The SARS contact person's e-mail is missing (Profile)");
    // These texts are checked whether or not they are required; an absent optional one becomes an
    // empty string and passes.
    checkTexts(problems, {{QStringLiteral("The organisation's name"), c.clientName},
                          {QStringLiteral("The organisation's postal address"), c.postalAddress},
                          {QStringLiteral("The organisation's physical address"), c.physicalAddress},
                          {QStringLiteral("The organisation's telephone"), c.telephone},
                          {QStringLiteral("The organisation's e-mail"), c.emailAddress},
                          {QStringLiteral("The NPO number"), c.npoNumber.value_or(QString())},
                          {QStringLiteral("The PBO number"), c.pboNumber.value_or(QString())},
                          {QStringLiteral("The SARS contact's name"), c.sarsContactName.value_or(QString())},
                          {QStringLiteral("The SARS contact's telephone"), c.sarsContactTelephone.value_or(QString())},
                          {QStringLiteral("The SARS contact's e-mail"), c.sarsContactEmail.value_or(QString())},
                          {QStringLiteral("The SARS source identifier"), c.sarsSourceId.value_or(QString())}});
    return problems;
}

QStringList It3dReadiness::donorProblems(const KVDonor& d)
{
    // The donor form's rules for the return first, so that both say the same; then what only
    // the return's file asks.
    QStringList problems;
    for (const DonorProblem& p : DonorChecks::problems(d, DonorChecks::sarsReturn))
        problems << p.message;
    // write derives a birth date from the ID number only for type "001". For "003", a foreign
    // passport in idTypeCode, it has only the stored date, so a missing one is refused here.
    if (It3dReturn::isPerson(d)) {
        if (It3dReturn::idTypeCode(d) == L("003") && !d.donorBirthDate)
            problems << QStringLiteral("The birth date is missing (needed with a passport)");
        // A person's last name and a non-person's trading name fill the same
        // surname-or-registered-name field that write builds.
        if (blank(d.donorLastName))
            problems << QStringLiteral("The last name is missing");
    } else if (blank(d.donorTradingName)) {
        problems << QStringLiteral("The registered name is missing");
    }
    checkTexts(problems, {{QStringLiteral("The last name"), d.donorLastName.value_or(QString())},
                          {QStringLiteral("The first name"), d.donorFirstName.value_or(QString())},
                          {QStringLiteral("The initials"), d.donorInitials.value_or(QString())},
                          {QStringLiteral("The trading name"), d.donorTradingName.value_or(QString())},
                          {QStringLiteral("The ID number"), d.donorIDNumber},
                          {QStringLiteral("The physical address"), d.donorPhysicalAddress},
                          {QStringLiteral("The postal address"), d.donorPostalAddress},
                          {QStringLiteral("The telephone number"), d.donorTelephoneNumber.value_or(QString())},
                          {QStringLiteral("The mobile number"), d.donorMobileNumber.value_or(QString())},
                          {QStringLiteral("The e-mail address"), d.donorEmailAddress}});
    return problems;
}

QList<It3dProblem> It3dReadiness::check(const It3dInput& in)
{
    QList<It3dProblem> out;
    for (const QString& p : organisationProblems(in.client)) {
        out << It3dProblem{std::nullopt, std::nullopt, in.client.clientName, p};
    }
    // Keyed by donorId, with -1 for a donor without one; donors.value returns null for a receipt's
    // donorId that is not in the map.
    QHash<qint64, const KVDonor*> donors;
    for (const KVDonor& d : in.donors) {
        donors.insert(d.donorId.value_or(-1), &d);
    }
    // Uses the same filter and order as write, so the problems follow the order in which the
    // records would be written.
    const QList<KVReceipt> receipts = It3dReturn::reportedReceipts(in);
    QSet<qint64> checked;
    for (const KVReceipt& r : receipts) {
        const KVDonor* d = donors.value(r.donorId);
        // A receipt whose donor is not in the input gets a problem of its own, and continue skips
        // its amount check because that message names the donor's number.
        if (!d) {
            out << It3dProblem{r.donorId, r.receiptId, QStringLiteral("Receipt %1").arg(r.receiptNumber),
                               QStringLiteral("Its donor is missing from the donor list: refresh and try again")};
            continue;
        }
        // A donor's problems are listed once, at its first reported receipt, however many receipts
        // follow, and they carry no receiptId.
        if (!checked.contains(r.donorId)) {
            checked.insert(r.donorId);
            const QString who =
                QStringLiteral("%1 (donor %2)").arg(DonorNames::display(*d).simplified()).arg(d->donorNumber);
            for (const QString& p : donorProblems(*d)) {
                out << It3dProblem{r.donorId, std::nullopt, who, p};
            }
        }
        // Runs for every receipt of a known donor. For example, a donor with three receipts of
        // which one fails gives one receipt problem besides any donor problems.
        if (!r.receiptAmount.isValidReceiptAmount()) {
            out << It3dProblem{r.donorId, r.receiptId,
                               QStringLiteral("Receipt %1 of donor %2").arg(r.receiptNumber).arg(d->donorNumber),
                               QStringLiteral("The amount must be above R 0.00: correct the receipt")};
        }
    }
    return out;
}

QString It3dReadiness::describe(const QList<It3dProblem>& problems)
{
    // Each problem becomes "subject: message" followed by a newline; an empty list gives an empty
    // string.
    QString text;
    for (const It3dProblem& p : problems) {
        text += p.subject + QStringLiteral(": ") + p.message + QLatin1Char('\n');
    }
    return text;
}
