/*
 * Builds the IT3(d) return file. write lays down a GH header, an SE submitting-entity record and
 * one RE reporting-entity record, then walks reportedReceipts, adding a DE record each time the
 * donor changes and a DR record for each receipt, and ends with a T trailer. Each record is a
 * pipe-joined line that line builds from a layout in it3d_layout and a map of field names to
 * values. It3dReadiness also uses isPerson, idTypeCode and reportedReceipts, so the check and the
 * writer judge donors and receipts alike. The bytes are ISO-8859-1 with CRLF line ends, and the
 * trailer's MD5 covers every line before it.
 */
#include "it3d_return.h"

#include "it3d_layout.h"

#include "donor_names.h"

#include <QCryptographicHash>
#include <QHash>
#include <QUuid>

#include <algorithm>

using L = QLatin1StringView;

namespace {

using Fields = QHash<QLatin1StringView, QString>;

// The layout's type code comes first, then one field for each layout name in order. A name missing
// from values gives an empty field, so every later field keeps its position.
QString line(const It3dRecordLayout& layout, const Fields& values)
{
    QStringList parts{layout.type};
    for (const QLatin1StringView name : layout.fields) {
        parts << values.value(name);
    }
    return parts.join(QLatin1Char('|'));
}

QString isoDate(const QDate& date)
{
    // An invalid or null date becomes an empty field.
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

// A stored birth date wins. Otherwise, only for type "001", the first six characters of the ID
// number are read as year, month and day, two digits each.
QDate birthDate(const KVDonor& d, const QString& idType, int thisYear)
{
    if (d.donorBirthDate) {
        return d.donorBirthDate->date();
    }
    if (idType != L("001") || d.donorIDNumber.size() < 6) {
        return {};
    }
    const int yy = d.donorIDNumber.left(2).toInt();
    // The century is 2000 unless that year lies after thisYear. With thisYear 2024, "85" becomes
    // 2085, which is later than 2024, so 1985 is used, while "05" gives 2005. A month or day out
    // of range makes an invalid QDate, which isoDate writes as empty.
    const int year = 2000 + yy <= thisYear ? 2000 + yy : 1900 + yy;
    return QDate(year, d.donorIDNumber.mid(2, 2).toInt(), d.donorIDNumber.mid(4, 2).toInt());
}

} // namespace

It3dPeriod It3dPeriod::taxYear(int endYear)
{
    // For example, taxYear(2025) runs from 2024-03-01 to the day before 2025-03-01, which is
    // 2025-02-28. addDays(-1) lands on 29 February in a leap year.
    return {QDate(endYear - 1, 3, 1), QDate(endYear, 3, 1).addDays(-1)};
}

It3dPeriod It3dPeriod::firstHalf(int endYear)
{
    // For example, firstHalf(2025) runs from 2024-03-01 to 2024-08-31.
    return {QDate(endYear - 1, 3, 1), QDate(endYear - 1, 8, 31)};
}

int It3dPeriod::taxYearEnd() const
{
    // A period starting in March or later belongs to the tax year ending the next year, so
    // 2024-03-01 gives 2025. A start in January or February gives its own year.
    return from.month() >= 3 ? from.year() + 1 : from.year();
}

bool It3dPeriod::contains(const QDateTime& when) const
{
    // Only the date counts, so any time on the last day is inside. A receipt with an invalid date
    // is never contained.
    const QDate day = when.date();
    return day.isValid() && day >= from && day <= to;
}

const QStringList& It3dReturn::natureCodes()
{
    static const QStringList codes{QStringLiteral("INDIVIDUAL"),
                                   QStringLiteral("FOREIGN_INDIVIDUAL"),
                                   QStringLiteral("INDIVIDUAL_ESTATE"),
                                   QStringLiteral("PARTNERSHIP"),
                                   QStringLiteral("PUBLIC_CO"),
                                   QStringLiteral("PRIVATE_CO"),
                                   QStringLiteral("CLOSE_CORPORATION"),
                                   QStringLiteral("FOREIGN_COMPANY"),
                                   QStringLiteral("OTHER_CO"),
                                   QStringLiteral("CORP_ESTATE"),
                                   QStringLiteral("INTERVIVOS_TRUST"),
                                   QStringLiteral("GOVERNMENT_ENTITY"),
                                   QStringLiteral("RETIREMENT_FUND"),
                                   QStringLiteral("CLUB"),
                                   QStringLiteral("UNINCORPORATED_BODY_OF_PERSONS"),
                                   QStringLiteral("ASSOC_NOT_FOR_GAIN"),
                                   QStringLiteral("STOKVEL"),
                                   QStringLiteral("SOCIETY")};
    return codes;
}

bool It3dReturn::isNaturalPerson(const QString& nature)
{
    return nature == L("INDIVIDUAL") || nature == L("FOREIGN_INDIVIDUAL");
}

bool It3dReturn::isPerson(const KVDonor& d)
{
    // A stored nature decides only when it is one of natureCodes; an absent or unknown one falls
    // back to the donor's category.
    if (d.natureOfPerson && natureCodes().contains(*d.natureOfPerson))
        return isNaturalPerson(*d.natureOfPerson);
    return DonorNames::isPerson(d.donorCategory);
}

QString It3dReturn::idTypeCode(const KVDonor& d)
{
    // The nature is used only on the non-person path below.
    const QString nature = d.natureOfPerson.value_or(QString());
    if (isPerson(d)) {
        // For persons the trimmed stored ID type text must match exactly. Any other text gives an
        // empty code, and write then leaves idNumber empty too.
        const QString type = d.donorIDType.value_or(QString()).trimmed();
        if (type == L("South African ID"))
            return QStringLiteral("001");
        if (type == L("Foreign ID"))
            return QStringLiteral("002");
        if (type == L("Foreign passport"))
            return QStringLiteral("003");
        return {};
    }
    // Non-persons get a code from their nature alone; a nature not listed here gets none.
    if (nature == L("PRIVATE_CO") || nature == L("PUBLIC_CO") || nature == L("CLOSE_CORPORATION"))
        return QStringLiteral("004");
    if (nature == L("FOREIGN_COMPANY"))
        return QStringLiteral("005");
    if (nature == L("INTERVIVOS_TRUST"))
        return QStringLiteral("007");
    return {};
}

QString It3dReturn::fieldText(const QString& text)
{
    QStringList parts;
    // Each line is simplified and blank lines are dropped, so "12 Main  Rd\n\n Cape Town \n"
    // becomes "12 Main Rd, Cape Town". simplified also removes the "\r" left by CRLF text.
    for (const QString& part : text.split(QLatin1Char('\n'))) {
        const QString simple = part.simplified();
        if (!simple.isEmpty())
            parts << simple;
    }
    return parts.join(QStringLiteral(", "));
}

QString It3dReturn::randText(Money amount)
{
    // The sign is written once in front, then the rands and two-digit cents of the magnitude: -5
    // cents gives "-0.05", and 123450 gives "1234.50".
    const qint64 cents = amount.cents();
    const qint64 magnitude = cents < 0 ? -cents : cents;
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString It3dReturn::reportingEntityNumber(qint64 clientId)
{
    // A prefix plus the id, so client 7 gives "RE7". The same id gives the same number in every
    // file.
    return QStringLiteral("RE%1").arg(clientId);
}

QString It3dReturn::donorNumber(qint64 donorId)
{
    return QStringLiteral("DE%1").arg(donorId);
}

QString It3dReturn::donationNumber(qint64 receiptId)
{
    return QStringLiteral("DR%1").arg(receiptId);
}

QString It3dReturn::newUniqueFileId()
{
    // A UUID without braces is 36 characters, within the 1 to 64 that uniqueFileId allows.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString It3dReturn::fileName(const It3dInput& in)
{
    // Joins the layout version, the trimmed tax number, the file id and the creation time as
    // yyyyMMddTHHmmss, separated by underscores.
    return QStringLiteral("I3D_%1_%2_%3_%4.psv")
        .arg(it3d::layoutVersion, in.client.incomeTaxNumber.value_or(QString()).trimmed(), in.uniqueFileId,
             in.createdAt.toString(QStringLiteral("yyyyMMddTHHmmss")));
}

QList<KVReceipt> It3dReturn::reportedReceipts(const It3dInput& in)
{
    // Donors without an id are stored under -1. A receipt whose donor is not in the list sorts as
    // donor number 0, the QHash default.
    QHash<qint64, qint64> donorNumbers;
    for (const KVDonor& d : in.donors) {
        donorNumbers.insert(d.donorId.value_or(-1), d.donorNumber);
    }
    QList<KVReceipt> out;
    for (const KVReceipt& r : in.receipts) {
        if (r.isIssued() && in.period.contains(r.receiptDate))
            out << r;
    }
    // Sorts by donor number, then donorId so that two donors sharing a number stay apart, then the
    // receipt's day, then the receipt number; stable_sort keeps the input order for full ties.
    // write opens a new DE whenever donorId changes, so each donor's receipts must be consecutive.
    std::stable_sort(out.begin(), out.end(), [&](const KVReceipt& a, const KVReceipt& b) {
        const qint64 na = donorNumbers.value(a.donorId), nb = donorNumbers.value(b.donorId);
        if (na != nb)
            return na < nb;
        if (a.donorId != b.donorId)
            return a.donorId < b.donorId;
        if (a.receiptDate.date() != b.receiptDate.date())
            return a.receiptDate.date() < b.receiptDate.date();
        return a.receiptNumber < b.receiptNumber;
    });
    return out;
}

It3dFile It3dReturn::write(const It3dInput& in)
{
    const KVClient& c = in.client;
    const QList<KVReceipt> receipts = reportedReceipts(in);
    QHash<qint64, const KVDonor*> donors;
    for (const KVDonor& d : in.donors) {
        donors.insert(d.donorId.value_or(-1), &d);
    }

    It3dFile file;
    file.fileName = fileName(in);
    const auto add = [&file](const It3dRecordLayout& layout, const Fields& values) {
        file.lines << line(layout, values);
    };

    // creationDateTime uses the same createdAt as the file name, so the two agree.
    add(it3d::header(), {{L("creationDateTime"), in.createdAt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))},
                         {L("layoutVersion"), it3d::layoutVersion},
                         {L("uniqueFileId"), in.uniqueFileId},
                         {L("testOrLive"), in.live ? QStringLiteral("L") : QStringLiteral("T")},
                         {L("dataType"), it3d::dataType},
                         {L("channel"), QStringLiteral("HTTPS")},
                         {L("sourceIdentifier"), fieldText(c.sarsSourceId.value_or(QString()))},
                         {L("sourceSystem"), QStringLiteral("DMS")},
                         {L("sourceSystemVersion"), in.sourceSystemVersion},
                         {L("contactName"), fieldText(c.sarsContactName.value_or(QString()))},
                         {L("contactTelephone"), fieldText(c.sarsContactTelephone.value_or(QString()))},
                         {L("contactEmail"), fieldText(c.sarsContactEmail.value_or(QString()))}});
    const QString taxNumber = c.incomeTaxNumber.value_or(QString()).trimmed();
    // natureOfPerson, idType and idNumber of the SE layout are not given here and are written as
    // empty fields.
    add(it3d::submittingEntity(), {{L("taxYear"), QString::number(in.period.taxYearEnd())},
                                   {L("periodStart"), isoDate(in.period.from)},
                                   {L("periodEnd"), isoDate(in.period.to)},
                                   {L("name"), fieldText(c.clientName)},
                                   {L("incomeTaxNumber"), taxNumber},
                                   {L("postalAddress"), fieldText(c.postalAddress)},
                                   {L("telephone"), fieldText(c.telephone)},
                                   {L("email"), fieldText(c.emailAddress)}});
    const QString reNumber = reportingEntityNumber(c.clientId.value_or(0));
    add(it3d::reportingEntity(),
        {{L("status"), QStringLiteral("N")},
         {L("uniqueNumber"), reNumber},
         {L("rowNumber"), QString::number(file.lines.size() + 1)},
         {L("registeredName"), fieldText(c.clientName)},
         {L("registrationNumber"), fieldText(c.npoNumber.value_or(QString()))},
         {L("incomeTaxNumber"), taxNumber},
         {L("exemptionReference"), fieldText(c.pboNumber.value_or(QString()))},
         {L("physicalAddress"), fieldText(c.physicalAddress)},
         {L("postalAddress"), fieldText(c.postalAddress)},
         {L("telephone"), fieldText(c.telephone)},
         {L("email"), fieldText(c.emailAddress)},
         {L("nullDeclaration"), receipts.isEmpty() ? QStringLiteral("Y") : QStringLiteral("N")}});

    // Starts empty, so the first receipt opens a DE.
    std::optional<qint64> currentDonor;
    QString deNumber;
    for (const KVReceipt& r : receipts) {
        if (currentDonor != r.donorId) {
            currentDonor = r.donorId;
            const KVDonor* d = donors.value(r.donorId);
            if (!d)
                continue; // readiness refuses a receipt without its donor
            // deNumber stays set for the donor's later receipts, which link to it through
            // donorLink.
            deNumber = donorNumber(r.donorId);
            const QString nature = d->natureOfPerson.value_or(QString());
            const bool person = isPerson(*d);
            const QString idType = idTypeCode(*d);
            // The birth date field is filled only for ID types "001" and "003"; for "003",
            // birthDate can return only the stored date.
            const bool withBirthDate = idType == L("001") || idType == L("003");
            add(it3d::donor(),
                {{L("status"), QStringLiteral("N")},
                 {L("uniqueNumber"), deNumber},
                 {L("reportingEntityLink"), reNumber},
                 {L("surnameOrRegisteredName"),
                  fieldText(person ? d->donorLastName.value_or(QString()) : d->donorTradingName.value_or(QString()))},
                 {L("firstNames"),
                  person ? fieldText(d->donorFirstName.value_or(d->donorInitials.value_or(QString()))) : QString()},
                 {L("idType"), idType},
                 {L("idNumber"), idType.isEmpty() ? QString() : fieldText(d->donorIDNumber)},
                 {L("incomeTaxNumber"), d->donorIncomeTaxNumber.trimmed()},
                 {L("birthDate"),
                  withBirthDate ? isoDate(birthDate(*d, idType, in.createdAt.date().year())) : QString()},
                 {L("donorNumber"), QString::number(d->donorNumber)},
                 {L("natureOfPerson"), nature},
                 {L("physicalAddress"), fieldText(d->donorPhysicalAddress)},
                 {L("postalAddress"), fieldText(d->donorPostalAddress)},
                 {L("telephone"),
                  fieldText(d->donorTelephoneNumber.value_or(d->donorMobileNumber.value_or(QString())))},
                 {L("email"), fieldText(d->donorEmailAddress)}});
            ++file.donorCount;
        }
        add(it3d::donation(), {{L("status"), QStringLiteral("N")},
                               {L("uniqueNumber"), donationNumber(r.receiptId.value_or(0))},
                               {L("donorLink"), deNumber},
                               {L("receiptNumber"), QString::number(r.receiptNumber)},
                               {L("donationType"), r.isInKind() ? QStringLiteral("IN SPECIE") : QStringLiteral("CASH")},
                               {L("datePaid"), isoDate(r.receiptDate.date())},
                               {L("value"), randText(r.receiptAmount)}});
        // Sums every written donation, so the trailer's total equals the sum of the DR values.
        file.total += r.receiptAmount;
        ++file.receiptCount;
    }

    // The hash covers the bytes of every line before the trailer, each with its line end.
    for (const QString& l : std::as_const(file.lines)) {
        // Each line gets CRLF. When It3dReadiness::check has passed, no text holds a character
        // that toLatin1 cannot convert.
        file.bytes += l.toLatin1() + "\r\n";
    }
    // Counts the trailer itself: six lines before it give 7.
    file.recordCount = int(file.lines.size()) + 1;
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(file.bytes, QCryptographicHash::Md5).toHex());
    add(it3d::trailer(),
        {{L("recordCount"), QString::number(file.recordCount)}, {L("md5"), md5}, {L("total"), randText(file.total)}});
    // The trailer is appended after the hash is taken, so the MD5 excludes its own bytes, and
    // bytes now holds the whole file.
    file.bytes += file.lines.last().toLatin1() + "\r\n";
    return file;
}
