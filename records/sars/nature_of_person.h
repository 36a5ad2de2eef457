#pragma once

#include "donor_enums.h"

#include <QString>
#include <QStringList>
#include <vector>

// What a donor's identity or registration number is, as SARS's return codes it.
enum class IdentityKind {
    none,            // no number SARS knows how to read (partnerships, clubs, ...)
    saId,            // 001
    foreignId,       // 002
    foreignPassport, // 003
    saCompany,       // 004: company or close corporation
    foreignCompany,  // 005
    saTrust,         // 007
    foreignTrust,    // 008
};

struct NatureOfPersonRow {
    QString code; // as KVDonor::natureOfPerson holds it ("PRIVATE_CO")
    QString text; // as forms and documents show it ("Private company")
    // The number that identifies such a donor, when it is not a natural person's document.
    IdentityKind registration;
};

// SARS's natures of person, in drop-down order, and the identity types of natural persons.
class NatureOfPerson {
public:
    static const std::vector<NatureOfPersonRow>& all();
    // The row of a code, or null when the code names none.
    static const NatureOfPersonRow* byCode(const QString& code);
    // The readable text of a code, or the code itself when it names none.
    static QString text(const QString& code);
    // What the donor form proposes for a category.
    static QString proposalFor(DonorCategory category);

    // The identity types of a natural person, as the record keeps them in donorIDType.
    static const QStringList& idTypes();
    static const QString& saIdType(); // "South African ID"
    // The kind of a natural person's document, none for a text that is not one of idTypes().
    static IdentityKind idTypeKind(const QString& idType);
    // SARS's three-digit code of a kind ("001"); empty for none.
    static QString sarsCode(IdentityKind kind);
};
