/*
 * Converts the signed-in organisation record to and from JSON and derives the signed-in person's
 * role from it. fromJson reads each member through the strict json_fields readers and stops at the
 * first bad one with KVDecodeError. toJson writes the members back with JsonWriter in the order
 * they are read. qHash combines a few identifying members.
 */
#include "kv_client.h"

#include "json_fields.h"
#include "json_writer.h"

#include <QHashFunctions>

using namespace json_fields;
using L = QLatin1StringView;

KVClient KVClient::fromJson(const QJsonObject& o)
{
    KVClient c;
    c.clientId = optionalInteger(o, L("clientId"));
    c.clientIdHash = optionalText(o, L("clientIdHash"));
    c.clientName = requiredText(o, L("clientName"));
    c.clientName_af = requiredText(o, L("clientName_af"));
    c.emailAddress = requiredText(o, L("emailAddress"));
    c.password = requiredText(o, L("password"));
    c.telephone = requiredText(o, L("telephone"));
    c.postalAddress = requiredText(o, L("postalAddress"));
    c.physicalAddress = requiredText(o, L("physicalAddress"));
    c.fundNumber = optionalText(o, L("fundNumber"));
    c.npoNumber = optionalText(o, L("npoNumber"));
    c.ngoNumber = optionalText(o, L("ngoNumber"));
    c.pboNumber = optionalText(o, L("pboNumber"));
    c.incomeTaxNumber = optionalText(o, L("incomeTaxNumber"));
    c.logoFileName = optionalText(o, L("logoFileName"));
    c.enabled = requiredBool(o, L("enabled"));
    c.sarsContactName = optionalText(o, L("sarsContactName"));
    c.sarsContactTelephone = optionalText(o, L("sarsContactTelephone"));
    c.sarsContactEmail = optionalText(o, L("sarsContactEmail"));
    c.sarsSourceId = optionalText(o, L("sarsSourceId"));
    c.userId = optionalInteger(o, L("userId"));
    c.userName = optionalText(o, L("userName"));
    c.userRole = optionalText(o, L("userRole"));
    // Read by hand with the same rule as optionalBool: absent or null gives false, and any other
    // non-bool type throws. toBool(false) covers the absent and null cases.
    const QJsonValue mustChange = o.value(L("mustChangePassword"));
    if (!mustChange.isUndefined() && !mustChange.isNull() && !mustChange.isBool()) {
        fail(L("mustChangePassword"), "true, false or null required");
    }
    c.mustChangePassword = mustChange.toBool(false);
    return c;
}

QByteArray KVClient::toJson() const
{
    JsonWriter w;
    w.beginObject();
    // Absent optionals come out as null, which fromJson reads back as absent.
    w.key("clientId").value(clientId);
    w.key("clientIdHash").value(clientIdHash);
    w.key("clientName").value(clientName);
    w.key("clientName_af").value(clientName_af);
    w.key("emailAddress").value(emailAddress);
    w.key("password").value(password);
    w.key("telephone").value(telephone);
    w.key("postalAddress").value(postalAddress);
    w.key("physicalAddress").value(physicalAddress);
    w.key("fundNumber").value(fundNumber);
    w.key("npoNumber").value(npoNumber);
    w.key("ngoNumber").value(ngoNumber);
    w.key("pboNumber").value(pboNumber);
    w.key("incomeTaxNumber").value(incomeTaxNumber);
    w.key("logoFileName").value(logoFileName);
    w.key("enabled").value(enabled);
    w.key("sarsContactName").value(sarsContactName);
    w.key("sarsContactTelephone").value(sarsContactTelephone);
    w.key("sarsContactEmail").value(sarsContactEmail);
    w.key("sarsSourceId").value(sarsSourceId);
    // Without userId, all four person members are left out. Any userName, userRole or
    // mustChangePassword set on such a record therefore reads back as absent and false.
    if (userId) {
        w.key("userId").value(userId);
        w.key("userName").value(userName);
        w.key("userRole").value(userRole);
        w.key("mustChangePassword").value(mustChangePassword);
    }
    w.endObject();
    return w.take();
}

KVUserRole KVClient::role() const
{
    // Only a missing role means administrator. A present name that userRoleFromName does not
    // recognise, such as "manager", gives viewer.
    if (!userRole) {
        return KVUserRole::administrator;
    }
    return userRoleFromName(*userRole).value_or(KVUserRole::viewer);
}

size_t qHash(const KVClient& c, size_t seed)
{
    // Hashes only a subset of the members that the defaulted operator== compares, so equal records
    // always hash equally. A missing clientId hashes as -1.
    return qHashMulti(seed, c.clientId.value_or(-1), c.clientIdHash.value_or(QString()), c.clientName, c.emailAddress,
                      c.enabled);
}
