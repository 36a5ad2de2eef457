/*
 * Decodes a staff member from a JSON object and encodes one back to JSON text in the same member
 * order; lastSignIn and temporaryPassword are the only members that may be absent when reading.
 */
#include "kv_staff_member.h"

#include "json_fields.h"
#include "json_writer.h"

using namespace json_fields;
using L = QLatin1StringView;

KVStaffMember KVStaffMember::fromJson(const QJsonObject& o)
{
    KVStaffMember m;
    m.userId = requiredInteger(o, L("userId"));
    m.name = requiredText(o, L("name"));
    m.emailAddress = requiredText(o, L("emailAddress"));
    m.role = requiredText(o, L("role"));
    m.enabled = requiredBool(o, L("enabled"));
    m.lastSignIn = optionalText(o, L("lastSignIn"));
    m.mustChangePassword = requiredBool(o, L("mustChangePassword"));
    m.temporaryPassword = optionalText(o, L("temporaryPassword"));
    return m;
}

QByteArray KVStaffMember::toJson() const
{
    JsonWriter w;
    w.beginObject();
    w.key("userId").value(userId);
    w.key("name").value(name);
    w.key("emailAddress").value(emailAddress);
    w.key("role").value(role);
    w.key("enabled").value(enabled);
    w.key("lastSignIn").value(lastSignIn);
    w.key("mustChangePassword").value(mustChangePassword);
    // The temporaryPassword key is left out entirely when absent, whereas lastSignIn is always
    // written, present or not.
    if (temporaryPassword) {
        w.key("temporaryPassword").value(temporaryPassword);
    }
    w.endObject();
    return w.take();
}
