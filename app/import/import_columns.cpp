/*
 * Names the fields of each import kind and matches a file's headings to them. Each kind has one
 * fixed list of (field, aliases); fields reads the field halves of that list, label looks a key's
 * label up in them, and match builds a lookup from normalised key, label and alias texts to the
 * field key, then walks the headings in order.
 */
#include "import_columns.h"

#include <QHash>
#include <QSet>

namespace {

// A field together with the other headings that name it.
struct Names {
    ImportField field;
    QStringList aliases;
};

// Keeps only letters and digits, lowercased, so "E-mail Address" and "Email Address" both become
// "emailaddress".
QString normalised(const QString& heading)
{
    QString out;
    for (const QChar c : heading) {
        if (c.isLetterOrNumber()) {
            out += c.toLower();
        }
    }
    return out;
}

const QList<Names>& donorNames()
{
    // The order here is the order fields returns, which run uses to list missing columns.
    static const QList<Names> names = {
        {{"donorNumber", "Donor Number", true}, {"Donor Nr", "Donor No", "Donor #", "Donor Num", "Donor Code"}},
        {{"donorCategory", "Category", true}, {"Donor Category", "Donor Type", "Type"}},
        {{"donorStatus", "Status", false}, {"Donor Status"}},
        {{"donorTitle", "Title", false}, {}},
        {{"donorInitials", "Initials", false}, {}},
        {{"donorFirstName", "First Name", false}, {"Name", "First Names", "Given Name", "Forename", "Forenames"}},
        {{"donorLastName", "Last Name", false}, {"Surname", "Family Name"}},
        {{"donorTradingName", "Trading Name", false},
         {"Company Name", "Organisation", "Organization", "Organisation Name", "Business Name", "Registered Name"}},
        {{"donorIDNumber", "ID Number", false},
         {"ID No", "ID Nr", "ID", "Identity Number", "Identity No", "Registration Number", "Registration No"}},
        {{"donorIDType", "ID Type", false}, {"Identity Type"}},
        {{"countryOfIssue", "Country Of Issue", false}, {"Country"}},
        {{"donorIncomeTaxNumber", "Income Tax Number", false},
         {"Income Tax No", "Tax Number", "Tax No", "Tax Reference", "Tax Reference Number", "Tax Ref"}},
        {{"donorPhysicalAddress", "Physical Address", false}, {"Street Address", "Address", "Residential Address"}},
        {{"donorPostalAddress", "Postal Address", false}, {"Post Address", "Postal"}},
        {{"donorLanguage", "Language", true}, {"Preferred Language"}},
        {{"donorGender", "Gender", false}, {"Sex"}},
        {{"donorEmailAddress", "Email Address", false}, {"E-mail", "Email", "E-mail Address", "Mail"}},
        {{"donorBirthDate", "Birth Date", false}, {"Date Of Birth", "DOB", "Birthday", "Born"}},
        {{"donorTelephoneNumber", "Telephone Number", false}, {"Telephone", "Phone", "Tel", "Phone Number", "Tel No"}},
        {{"donorMobileNumber", "Mobile Number", false}, {"Mobile", "Cell", "Cellphone", "Cell Number", "Cell No"}},
        {{"natureOfPerson", "Nature Of Person", false}, {"Nature", "Nature Of Donor", "SARS Nature Of Person"}},
    };
    return names;
}

const QList<Names>& receiptNames()
{
    static const QList<Names> names = {
        {{"donorNumber", "Donor Number", true}, {"Donor Nr", "Donor No", "Donor #", "Donor Num", "Donor Code"}},
        {{"receiptNumber", "Receipt Number", true}, {"Receipt No", "Receipt Nr", "Receipt #", "Receipt"}},
        {{"receiptDate", "Date", true}, {"Receipt Date", "Donation Date", "Date Received"}},
        {{"receiptAmount", "Amount", true}, {"Receipt Amount", "Donation", "Donation Amount", "Value", "Amount (R)"}},
        {{"receiptDescription", "Description", false}, {"Receipt Description", "Details", "Notes", "Note"}},
        {{"donationKind", "Donation Kind", false}, {"Kind", "Type Of Donation", "Cash Or In Kind"}},
        {{"inKindDescription", "What Was Given", false}, {"In Kind Description", "Goods", "Items"}},
        {{"valuationBasis", "How The Value Was Determined", false}, {"Valuation Basis", "Valuation", "Value Basis"}},
    };
    return names;
}

const QList<Names>& namesOf(ImportKind kind)
{
    return kind == ImportKind::donors ? donorNames() : receiptNames();
}

} // namespace

const QList<ImportField>& ImportColumns::fields(ImportKind kind)
{
    // Built once per kind on first call, so the returned references stay valid for the program's
    // life.
    static const auto collect = [](const QList<Names>& names) {
        QList<ImportField> out;
        for (const Names& n : names) {
            out.append(n.field);
        }
        return out;
    };
    static const QList<ImportField> donors = collect(donorNames());
    static const QList<ImportField> receipts = collect(receiptNames());
    return kind == ImportKind::donors ? donors : receipts;
}

// A key no field has comes back as itself, so a message never lacks a label.
QString ImportColumns::label(ImportKind kind, const QString& key)
{
    for (const ImportField& f : fields(kind)) {
        if (f.key == key) {
            return f.label;
        }
    }
    return key;
}

QStringList ImportColumns::match(ImportKind kind, const QStringList& headings)
{
    // Later insertions replace earlier ones, so if two fields shared a normalised name, the field
    // listed later would win.
    QHash<QString, QString> keyOf;
    for (const Names& n : namesOf(kind)) {
        keyOf.insert(normalised(n.field.key), n.field.key);
        keyOf.insert(normalised(n.field.label), n.field.key);
        for (const QString& alias : n.aliases) {
            keyOf.insert(normalised(alias), n.field.key);
        }
    }
    QStringList mapping;
    QSet<QString> taken;
    for (const QString& heading : headings) {
        const QString key = keyOf.value(normalised(heading));
        // The first column naming a field takes it: with headings "Email" then "E-mail", the first
        // maps to donorEmailAddress and the second is ignored.
        if (key.isEmpty() || taken.contains(key)) {
            mapping.append(QString());
        } else {
            taken.insert(key);
            mapping.append(key);
        }
    }
    return mapping;
}
