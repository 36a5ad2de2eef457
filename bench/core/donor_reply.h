/*
 * Builds the donor-list reply that the benchmarks parse, written with JsonWriter and drawn from a
 * fixed seed so that every run gets identical bytes. Each donor is a natural person when
 * bounded(3) is non-zero, two times in three. Natural persons get a title, initials, and a first
 * and last name from the pools below; the others get a trading name. Name members a donor does not
 * use are written as JSON null. The order of the rng draws fixes every value, so adding, removing
 * or reordering a drawn field changes every donor that follows.
 */
#pragma once

// The donor list reply the benchmarks use: `n` redacted donors as the backend sends them, from
// a fixed seed (two thirds natural persons with repeating names, the rest with trading names).
#include "donor_enums.h"
#include "json_writer.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QStringList>

namespace bench_data {

inline const QStringList firstNames{"Anna",   "Johan",  "Thandi", "Pieter", "Zanele", "Sipho", "Maria",
                                    "Willem", "Lerato", "Ayesha", "Chloé",  "Nomsa",  "David", "Elsa"};
// The pools include non-ASCII names, so the decoder also meets multi-byte UTF-8.
inline const QStringList lastNames{"Smith",     "van der Merwe", "Nkosi",  "Botha",  "Dlamini", "Naidoo",
                                   "Pretorius", "Mokoena",       "Jacobs", "Müller", "Khumalo", "Steyn"};
inline const QStringList traders{"Acme", "Hope Trust", "St Mary's", "Karoo Farms", "Sunrise School"};
inline const QStringList languages{"english", "afrikaans", "zulu", "xhosa", "sotho"};

// The reply the backend sends for the donor list, with `n` donors.
inline QByteArray donorReply(int n)
{
    QRandomGenerator rng(7);
    JsonWriter w;
    w.beginArray();
    for (int i = 0; i < n; ++i) {
        // Only the branch a ternary takes draws from rng, so persons and others use different
        // numbers of draws per donor.
        const bool person = rng.bounded(3) != 0;
        w.beginObject();
        w.key("donorId").value(qint64(i + 1));
        w.key("donorIdHash").value(QString("hash%1").arg(i));
        w.key("clientId").value(qint64(1));
        w.key("donorNumber").value(qint64(rng.bounded(200000)));
        // Persons always get entry 2 of allDonorCategories(); others draw any of the first six,
        // which can also be entry 2.
        w.key("donorCategory").value(jsonName(allDonorCategories()[person ? 2 : rng.bounded(6)]));
        w.key("donorStatus").value(jsonName(allDonorStatuses()[rng.bounded(2)]));
        w.key("donorTitle").value(person ? std::optional<QString>("Mr") : std::nullopt);
        w.key("donorInitials").value(person ? std::optional<QString>("J") : std::nullopt);
        w.key("donorFirstName")
            .value(person ? std::optional<QString>(firstNames[rng.bounded(firstNames.size())]) : std::nullopt);
        w.key("donorLastName")
            .value(person ? std::optional<QString>(lastNames[rng.bounded(lastNames.size())] + QString::number(i % 97))
                          : std::nullopt);
        w.key("donorTradingName")
            .value(person ? std::nullopt
                          : std::optional<QString>(traders[rng.bounded(traders.size())] + QString::number(i)));
        w.key("donorLanguage").value(languages[rng.bounded(languages.size())]);
        w.key("donorGender").value(jsonName(allDonorGenders()[rng.bounded(4)]));
        w.key("donorEmailAddress").value(QString("donor%1@example.co.za").arg(i));
        // The birth date is always null.
        w.key("donorBirthDate").null();
        w.endObject();
    }
    w.endArray();
    return w.take();
}

} // namespace bench_data
