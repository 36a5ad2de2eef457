/*
 * Holds the record layouts that the IT3(d) writer follows: each function returns one record type's
 * code and its field names in file order. Each table is a function-local static, built on the
 * first call and returned by reference, so every line the writer builds for that record type reads
 * the same object.
 */
#include "it3d_layout.h"

using L = QLatin1StringView;

namespace it3d {

const It3dRecordLayout& header()
{
    // These names must match the keys that It3dReturn::write fills. A name it never fills is
    // written as an empty field, and a key it fills that is absent here is dropped from the line.
    static const It3dRecordLayout r{L("GH"),
                                    {L("creationDateTime"), L("layoutVersion"), L("uniqueFileId"), L("testOrLive"),
                                     L("dataType"), L("channel"), L("sourceIdentifier"), L("sourceSystem"),
                                     L("sourceSystemVersion"), L("contactName"), L("contactTelephone"),
                                     L("contactEmail")}};
    return r;
}

const It3dRecordLayout& submittingEntity()
{
    static const It3dRecordLayout r{L("SE"),
                                    {L("taxYear"), L("periodStart"), L("periodEnd"), L("natureOfPerson"), L("name"),
                                     L("idType"), L("idNumber"), L("incomeTaxNumber"), L("postalAddress"),
                                     L("telephone"), L("email")}};
    return r;
}

const It3dRecordLayout& reportingEntity()
{
    static const It3dRecordLayout r{L("RE"),
                                    {L("status"), L("uniqueNumber"), L("rowNumber"), L("natureOfPerson"),
                                     L("registeredName"), L("tradingName"), L("registrationNumber"),
                                     L("incomeTaxNumber"), L("exemptionReference"), L("physicalAddress"),
                                     L("postalAddress"), L("telephone"), L("email"), L("nullDeclaration")}};
    return r;
}

const It3dRecordLayout& donor()
{
    static const It3dRecordLayout r{L("DE"),
                                    {L("status"), L("uniqueNumber"), L("reportingEntityLink"),
                                     L("surnameOrRegisteredName"), L("firstNames"), L("idType"), L("idNumber"),
                                     L("incomeTaxNumber"), L("birthDate"), L("donorNumber"), L("natureOfPerson"),
                                     L("physicalAddress"), L("postalAddress"), L("telephone"), L("email")}};
    return r;
}

const It3dRecordLayout& donation()
{
    static const It3dRecordLayout r{L("DR"),
                                    {L("status"), L("uniqueNumber"), L("donorLink"), L("receiptNumber"),
                                     L("donationType"), L("datePaid"), L("value")}};
    return r;
}

const It3dRecordLayout& trailer()
{
    // The trailer carries the count of records including itself, the MD5 of the lines before it,
    // and the sum of the donation values.
    static const It3dRecordLayout r{L("T"), {L("recordCount"), L("md5"), L("total")}};
    return r;
}

} // namespace it3d
