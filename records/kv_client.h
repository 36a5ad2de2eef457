#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include "kv_user_role.h"
#include <optional>

// The signed-in organisation, as the backend sends it.
struct KVClient {
    std::optional<qint64> clientId;
    std::optional<QString> clientIdHash;
    QString clientName;
    QString clientName_af;
    QString emailAddress;
    QString password;
    QString telephone;
    QString postalAddress;
    QString physicalAddress;
    std::optional<QString> fundNumber;
    std::optional<QString> npoNumber;
    std::optional<QString> ngoNumber;
    std::optional<QString> pboNumber;
    std::optional<QString> incomeTaxNumber;
    std::optional<QString> logoFileName;
    bool enabled = false;
    // Who SARS may contact about the IT3(d) return, and the source identifier SARS issued (if
    // any); absent in records from an older service.
    std::optional<QString> sarsContactName;
    std::optional<QString> sarsContactTelephone;
    std::optional<QString> sarsContactEmail;
    std::optional<QString> sarsSourceId;

    // The person signed in (services with staff accounts send these; older ones do not).
    std::optional<qint64> userId;
    std::optional<QString> userName;
    std::optional<QString> userRole; // "administrator", "capturer" or "viewer"
    bool mustChangePassword = false;

    // The signed-in person's role: absent (an older service) reads as administrator, a name this
    // application does not know as viewer.
    KVUserRole role() const;
    // Adds, edits and deletes donors and receipts.
    bool mayChangeRecords() const { return roleMayAct(role(), KVUserRole::capturer); }
    // The organisation's details, logo and settings, and its staff.
    bool mayAdminister() const { return roleMayAct(role(), KVUserRole::administrator); }

    // Throws KVDecodeError when a member is missing or of the wrong JSON type.
    static KVClient fromJson(const QJsonObject& object);
    // The 20 members in declaration order, absent values as null; then the person's members
    // when userId is known.
    QByteArray toJson() const;

    bool operator==(const KVClient&) const = default;
};

size_t qHash(const KVClient& client, size_t seed = 0);
