/*
 * Lists what is wrong with a full donor record as pairs of a KVDonor member name and a message.
 * The sarsReturn scope also reports whatever the return needs but the record lacks. Any other
 * scope reports only values that are present but wrong. Nature of person comes first. Then comes
 * the identity document or registration number, chosen by donor category, and then the tax number
 * and the address.
 */
#include "sars/donor_checks.h"

#include "donor_names.h"
#include "sars/countries.h"
#include "sars/income_tax_number.h"
#include "sars/nature_of_person.h"
#include "sars/registration_number.h"
#include "sars/sa_id_number.h"

#include <QDate>

namespace {

const QString natureField = QStringLiteral("natureOfPerson");
const QString idTypeField = QStringLiteral("donorIDType");
const QString countryField = QStringLiteral("countryOfIssue");
const QString idNumberField = QStringLiteral("donorIDNumber");
const QString taxField = QStringLiteral("donorIncomeTaxNumber");
const QString addressField = QStringLiteral("donorPostalAddress");

// A natural person's document: which one, where from, its number. A missing number, like a
// missing tax number, is allowed at capture and blocks only the return.
void checkPersonDocument(const KVDonor& d, DonorChecks::Scope scope, QList<DonorProblem>& out)
{
    const bool forReturn = scope == DonorChecks::sarsReturn;
    const QString idType = d.donorIDType.value_or(QString());
    const IdentityKind kind = NatureOfPerson::idTypeKind(idType);
    if (forReturn && idType.isEmpty())
        out.append({idTypeField, QStringLiteral("Choose the ID type")});
    else if (forReturn && kind == IdentityKind::none)
        out.append({idTypeField, QStringLiteral("Choose the ID type again: \"%1\" is not in the list").arg(idType)});

    const QString country = d.countryOfIssue.value_or(QString());
    // For the return the country must be present and listed. The South African ID mismatch is
    // tested only when neither of those fired, and in any other scope it is the only country
    // check.
    if (forReturn && country.isEmpty())
        out.append({countryField, QStringLiteral("Choose the country of issue")});
    else if (forReturn && !Countries::byName(country))
        out.append({countryField,
                    QStringLiteral("Choose the country of issue again: \"%1\" is not in the list").arg(country)});
    else if (kind == IdentityKind::saId && !country.isEmpty() && country != Countries::southAfrica())
        out.append({countryField, QStringLiteral("A South African ID is issued in South Africa")});

    // The birth date is compared only once the number itself passes: a birth date of 1985-03-07
    // needs an ID starting "850307". A number under another ID type gets no check here.
    if (kind == IdentityKind::saId && !d.donorIDNumber.isEmpty()) {
        const QString problem = SaIdNumber::problem(d.donorIDNumber);
        if (!problem.isEmpty()) {
            out.append({idNumberField, problem});
        } else if (d.donorBirthDate &&
                   d.donorBirthDate->date().toString(QStringLiteral("yyMMdd")) != d.donorIDNumber.left(6)) {
            out.append({idNumberField, QStringLiteral("This ID number's birth date (its first six digits) differs "
                                                      "from the birth date")});
        }
    } else if (forReturn && d.donorIDNumber.trimmed().isEmpty()) {
        // This is reached also for a blank number under another ID type, since only the saId
        // branch looks at the number's content.
        out.append({idNumberField, QStringLiteral("The ID number is missing")});
    }
}

// A body's registration number, by the form its nature of person gives it.
void checkRegistration(const KVDonor& d, const NatureOfPersonRow* nature, DonorChecks::Scope scope, int year,
                       QList<DonorProblem>& out)
{
    const bool forReturn = scope == DonorChecks::sarsReturn;
    // Without a known nature row the kind is none, so no missing number is reported and no format
    // is checked.
    const IdentityKind kind = nature ? nature->registration : IdentityKind::none;
    if (d.donorIDNumber.isEmpty()) {
        if (forReturn && kind != IdentityKind::none)
            out.append({idNumberField, QStringLiteral("The registration number is missing")});
        return;
    }
    QString problem;
    // Only company and trust kinds have a format check, made against the year passed in; any other
    // kind accepts the text as written.
    if (kind == IdentityKind::saCompany)
        problem = RegistrationNumber::companyProblem(d.donorIDNumber, year);
    else if (kind == IdentityKind::saTrust)
        problem = RegistrationNumber::trustProblem(d.donorIDNumber, year);
    if (!problem.isEmpty())
        out.append({idNumberField, problem});
}

} // namespace

QList<DonorProblem> DonorChecks::problems(const KVDonor& d, Scope scope, const QDate& today)
{
    QList<DonorProblem> out;
    const bool forReturn = scope == sarsReturn;

    const QString nature = d.natureOfPerson.value_or(QString());
    const NatureOfPersonRow* natureRow = NatureOfPerson::byCode(nature);
    // An unknown code is reported in every scope, and an empty one only for the return.
    if (!nature.isEmpty() && !natureRow)
        out.append({natureField,
                    QStringLiteral("Choose the nature of person again: \"%1\" is not one SARS knows").arg(nature)});
    else if (forReturn && nature.isEmpty())
        out.append({natureField, QStringLiteral("Choose the nature of person")});

    // The category, not the nature of person, picks which document is checked; the nature row only
    // feeds the registration check.
    if (DonorNames::isPerson(d.donorCategory))
        checkPersonDocument(d, scope, out);
    else
        checkRegistration(d, natureRow, scope, today.year(), out);

    if (!d.donorIncomeTaxNumber.isEmpty()) {
        const QString problem = IncomeTaxNumber::problem(d.donorIncomeTaxNumber);
        if (!problem.isEmpty())
            out.append({taxField, problem});
    } else if (forReturn) {
        out.append({taxField, QStringLiteral("The income tax number is missing; the SARS return needs it")});
    }

    // This is reported only when both addresses are blank after trimming, and then under the
    // postal address field.
    if (forReturn && d.donorPostalAddress.trimmed().isEmpty() && d.donorPhysicalAddress.trimmed().isEmpty())
        out.append({addressField, QStringLiteral("The address is missing")});
    return out;
}

QList<DonorProblem> DonorChecks::problems(const KVDonor& donor, Scope scope)
{
    // This form uses the system's current date for the registration year, while the three-argument
    // form takes a fixed date instead.
    return problems(donor, scope, QDate::currentDate());
}
