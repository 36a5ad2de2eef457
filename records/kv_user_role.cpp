/*
 * Maps roles to their lowercase names and back, and to titles; the reverse lookup and the title
 * are both derived from userRoleName.
 */
#include "kv_user_role.h"

QString userRoleName(KVUserRole role)
{
    switch (role) {
    case KVUserRole::viewer:
        return QStringLiteral("viewer");
    case KVUserRole::capturer:
        return QStringLiteral("capturer");
    case KVUserRole::administrator:
        // Administrator breaks out to the shared return, which any value outside the three cases
        // also reaches.
        break;
    }
    return QStringLiteral("administrator");
}

std::optional<KVUserRole> userRoleFromName(const QString& name)
{
    for (const KVUserRole r : {KVUserRole::viewer, KVUserRole::capturer, KVUserRole::administrator}) {
        if (name == userRoleName(r)) {
            return r;
        }
    }
    return std::nullopt;
}

QString userRoleTitle(KVUserRole role)
{
    QString name = userRoleName(role);
    name[0] = name[0].toUpper();
    return name;
}
