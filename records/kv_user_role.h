#pragma once

#include <QString>
#include <optional>

// What a signed-in person may do. Ordered: each role may do everything the ones before it may.
enum class KVUserRole { viewer = 0, capturer = 1, administrator = 2 };

// "viewer", "capturer", "administrator": the names in JSON, the database and the command line.
QString userRoleName(KVUserRole role);
std::optional<KVUserRole> userRoleFromName(const QString& name);
// "Viewer", "Capturer", "Administrator": as people read them.
QString userRoleTitle(KVUserRole role);

inline bool roleMayAct(KVUserRole held, KVUserRole needed)
{
    return static_cast<int>(held) >= static_cast<int>(needed);
}
