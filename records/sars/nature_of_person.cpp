/*
 * Holds SARS's natures of person in one static table that is built on first use. It maps the codes
 * a donor record keeps to their display texts, and proposes a code for each donor category. It
 * also maps the identity types of natural persons to an IdentityKind. byCode and text search the
 * table; idTypeKind turns a document type into a kind, and sarsCode turns any kind, whether a
 * row's registration or a document's, into the code the return carries.
 */
#include "sars/nature_of_person.h"

#include <QStringList>

const std::vector<NatureOfPersonRow>& NatureOfPerson::all()
{
    using K = IdentityKind;
    // A function-local static is built once, on the first call, so every caller sees the same rows
    // in drop-down order. Pointers into it stay valid for the life of the program.
    static const std::vector<NatureOfPersonRow> rows = {
        {QStringLiteral("INDIVIDUAL"), QStringLiteral("Individual"), K::none},
        {QStringLiteral("FOREIGN_INDIVIDUAL"), QStringLiteral("Foreign individual"), K::none},
        {QStringLiteral("INDIVIDUAL_ESTATE"), QStringLiteral("Deceased or insolvent estate of an individual"), K::none},
        {QStringLiteral("PARTNERSHIP"), QStringLiteral("Partnership"), K::none},
        {QStringLiteral("PUBLIC_CO"), QStringLiteral("Public company"), K::saCompany},
        {QStringLiteral("PRIVATE_CO"), QStringLiteral("Private company"), K::saCompany},
        {QStringLiteral("CLOSE_CORPORATION"), QStringLiteral("Close corporation"), K::saCompany},
        {QStringLiteral("FOREIGN_COMPANY"), QStringLiteral("Foreign company"), K::foreignCompany},
        {QStringLiteral("OTHER_CO"), QStringLiteral("Other company"), K::none},
        {QStringLiteral("CORP_ESTATE"), QStringLiteral("Insolvent company estate"), K::none},
        {QStringLiteral("INTERVIVOS_TRUST"), QStringLiteral("Inter vivos trust"), K::saTrust},
        {QStringLiteral("GOVERNMENT_ENTITY"), QStringLiteral("Government entity"), K::none},
        {QStringLiteral("RETIREMENT_FUND"), QStringLiteral("Retirement fund"), K::none},
        {QStringLiteral("CLUB"), QStringLiteral("Club"), K::none},
        {QStringLiteral("UNINCORPORATED_BODY_OF_PERSONS"), QStringLiteral("Unincorporated body of persons"), K::none},
        {QStringLiteral("ASSOC_NOT_FOR_GAIN"), QStringLiteral("Association not for gain"), K::none},
        {QStringLiteral("STOKVEL"), QStringLiteral("Stokvel"), K::none},
        {QStringLiteral("SOCIETY"), QStringLiteral("Society"), K::none},
    };
    return rows;
}

const NatureOfPersonRow* NatureOfPerson::byCode(const QString& code)
{
    // A linear search over a short table; the first row whose code matches exactly
    // (case-sensitive) wins.
    for (const NatureOfPersonRow& row : all()) {
        if (row.code == code)
            return &row;
    }
    return nullptr;
}

QString NatureOfPerson::text(const QString& code)
{
    const NatureOfPersonRow* row = byCode(code);
    // An unknown or empty code is shown as it stands rather than as blank text.
    return row ? row->text : code;
}

QString NatureOfPerson::proposalFor(DonorCategory category)
{
    // Parents and guardians are proposed as individuals, and churches and schools as associations
    // not for gain.
    switch (category) {
    case DonorCategory::naturalPerson:
    case DonorCategory::parentGuardian:
        return QStringLiteral("INDIVIDUAL");
    case DonorCategory::company:
        return QStringLiteral("PRIVATE_CO");
    case DonorCategory::trust:
        return QStringLiteral("INTERVIVOS_TRUST");
    case DonorCategory::church:
    case DonorCategory::school:
        return QStringLiteral("ASSOC_NOT_FOR_GAIN");
    }
    // Reached only for a value outside the named enumerators; the empty code names no row, so
    // text() would show it as empty.
    return QString();
}

const QStringList& NatureOfPerson::idTypes()
{
    // The order is part of the contract: idTypeKind maps index 0, 1 and 2 to saId, foreignId and
    // foreignPassport, so reordering this list changes what each stored type means.
    static const QStringList types = {saIdType(), QStringLiteral("Foreign ID"), QStringLiteral("Foreign passport")};
    return types;
}

const QString& NatureOfPerson::saIdType()
{
    static const QString type = QStringLiteral("South African ID");
    return type;
}

IdentityKind NatureOfPerson::idTypeKind(const QString& idType)
{
    // indexOf gives -1 for a text not in the list, including any difference in case or spacing,
    // and that falls to none.
    switch (idTypes().indexOf(idType)) {
    case 0:
        return IdentityKind::saId;
    case 1:
        return IdentityKind::foreignId;
    case 2:
        return IdentityKind::foreignPassport;
    default:
        return IdentityKind::none;
    }
}

QString NatureOfPerson::sarsCode(IdentityKind kind)
{
    // Every enumerator has a case here, each with its own code.
    switch (kind) {
    case IdentityKind::none:
        return QString();
    case IdentityKind::saId:
        return QStringLiteral("001");
    case IdentityKind::foreignId:
        return QStringLiteral("002");
    case IdentityKind::foreignPassport:
        return QStringLiteral("003");
    case IdentityKind::saCompany:
        return QStringLiteral("004");
    case IdentityKind::foreignCompany:
        return QStringLiteral("005");
    case IdentityKind::saTrust:
        return QStringLiteral("007");
    case IdentityKind::foreignTrust:
        return QStringLiteral("008");
    }
    return QString();
}
