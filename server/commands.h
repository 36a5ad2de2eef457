#pragma once

#include "store/database.h"

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace dms {

// Parsed "--name value" options of one subcommand plus its plain arguments.
struct CommandArgs {
    std::map<QString, QString> options;
    QStringList flags; // options without a value ("--disabled")
    QStringList positional;
    std::optional<QString> option(const QString& name) const
    {
        const auto it = options.find(name);
        return it == options.end() ? std::nullopt : std::optional<QString>(it->second);
    }
};

// Each returns the process's exit status; messages go to stdout/stderr.
int clientAdd(store::Database& db, const CommandArgs& args);
int clientList(store::Database& db);
int clientSetEnabled(store::Database& db, const QString& email, bool enabled);
int clientSetPassword(store::Database& db, const QString& email);
// Staff of a client: `user add|list|enable|disable|reset-password`. Passwords are read from
// standard input and are temporary: their owner chooses a new one at the first sign-in.
int userAdd(store::Database& db, const CommandArgs& args);
int userList(store::Database& db, const CommandArgs& args);
int userSetEnabled(store::Database& db, const CommandArgs& args, bool enabled);
int userResetPassword(store::Database& db, const CommandArgs& args);
int seedDemo(store::Database& db, const CommandArgs& args);
int backup(store::Database& db, const QString& file);
// Lists receipts an office should repair: amounts of 0 or below (kept from older databases)
// and receipt numbers a donor has more than once. 0 when there are none, else 1.
int check(store::Database& db);
// Checks every client's chain of log entries: 0 when whole, else 1 naming the first entry that
// does not match.
int auditVerify(store::Database& db);

// Some person's password hash was made with more than the test cost.
bool holdsHashesAboveTestCost(store::Database& db);

// One line from standard input, without its line break; nothing at end of input.
std::optional<QString> readPasswordLine();

} // namespace dms
