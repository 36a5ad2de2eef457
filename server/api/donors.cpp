/*
 * Serves the donor endpoints of one signed-in client: the redacted and full lists, one donor, add,
 * update and anonymise, plus the donor check and insert that the imports share. Every handler
 * first calls requireSession and then reads or writes only rows whose client_id is ctx.clientId.
 * Rows are read through donorColumns, whose order donorFromRow reads by position. Rows are written
 * through bindDonorFields, whose bind order matches both the INSERT and the UPDATE column lists.
 * Each write runs inside db.write, logs the change through logChange and ends with
 * bumpDataVersion, so the list replies cached by the read endpoints become stale.
 */
#include "audit.h"
#include "common.h"

#include "auth/clock.h"
#include "auth/passwords.h"
#include "decode_error.h"
#include "json_writer.h"
#include "kv_donor.h"
#include "nv_helper.h"
#include "sars/donor_checks.h"
#include "sars/retention_period.h"

#include <QJsonDocument>

namespace dms::api {

using store::Query;

namespace {

// Column order matters: donorFromRow and allDonorsRedacted read by index (0 is id, 9 status, 20
// birth_date, 24 marketing_consent, 25 marketing_consent_date), so adding or moving a column means
// changing every index after it.
const QString donorColumns = QStringLiteral(
    "id, id_hash, client_id, donor_number, category, id_number, id_type, country_of_issue, income_tax_number, "
    "status, title, initials, first_name, last_name, trading_name, physical_address, postal_address, language, "
    "gender, email_address, birth_date, telephone_number, mobile_number, nature_of_person, marketing_consent, "
    "marketing_consent_date");

// Builds a donor from a row selected with donorColumns; the query must already stand on a row. An
// unknown enum name falls back to a default (natural person, active, not specified, not asked)
// rather than failing, and nullable text columns become empty optionals through optionalText.
KVDonor donorFromRow(Query& q)
{
    KVDonor d;
    d.donorId = q.value(0).toLongLong();
    d.donorIdHash = q.value(1).toString();
    d.clientId = q.value(2).toLongLong();
    d.donorNumber = q.value(3).toLongLong();
    d.donorCategory = donorCategoryFromName(q.value(4).toString()).value_or(DonorCategory::naturalPerson);
    d.donorIDNumber = q.value(5).toString();
    d.donorIDType = optionalText(q.value(6));
    d.countryOfIssue = optionalText(q.value(7));
    d.donorIncomeTaxNumber = q.value(8).toString();
    d.donorStatus = donorStatusFromName(q.value(9).toString()).value_or(DonorStatus::active);
    d.donorTitle = optionalText(q.value(10));
    d.donorInitials = optionalText(q.value(11));
    d.donorFirstName = optionalText(q.value(12));
    d.donorLastName = optionalText(q.value(13));
    d.donorTradingName = optionalText(q.value(14));
    d.donorPhysicalAddress = q.value(15).toString();
    d.donorPostalAddress = q.value(16).toString();
    d.donorLanguage = q.value(17).toString();
    d.donorGender = donorGenderFromName(q.value(18).toString()).value_or(DonorGender::notSpecified);
    d.donorEmailAddress = q.value(19).toString();
    if (const auto birth = optionalText(q.value(20))) {
        // Written strictly since dates are checked; text stored before that which names no real
        // local time reads as none rather than failing the whole donor.
        try {
            d.donorBirthDate = strictLocalDateTime(*birth, "donorBirthDate");
        } catch (const ApiError&) {
        }
    }
    d.donorTelephoneNumber = optionalText(q.value(21));
    d.donorMobileNumber = optionalText(q.value(22));
    d.natureOfPerson = optionalText(q.value(23));
    d.marketingConsent = marketingConsentFromName(q.value(24).toString()).value_or(MarketingConsent::notAsked);
    if (const auto recorded = optionalText(q.value(25))) {
        // Unlike the birth date above, the consent date goes through the plain MySQL-style
        // decoder, with no strict check and no catch.
        d.marketingConsentDate = NVHelper::dateTimeFromMySQLDateTime(*recorded);
    }
    return d;
}

// The donor's members as the log compares them; its id and id hash never change.
QJsonObject loggedFields(const KVDonor& d)
{
    // Round-trips through toJson, so logChange receives the same member names and values the
    // application sees for a donor.
    QJsonObject fields = QJsonDocument::fromJson(d.toJson()).object();
    fields.remove(QStringLiteral("donorId"));
    fields.remove(QStringLiteral("donorIdHash"));
    return fields;
}

// The same SARS rules as the donor form: a number that is there must be right. The reason names
// the field and the rule, never the value.
void refuseSarsProblems(const KVDonor& d)
{
    // Applies the capture rule set; only the first problem is reported, so a donor with several
    // problems is refused one field per call.
    const QList<DonorProblem> problems = DonorChecks::problems(d, DonorChecks::capture);
    if (!problems.isEmpty()) {
        const DonorProblem& first = problems.front();
        // A natureOfPerson problem gets a fixed message, and any other problem gets the checker's
        // own. For example, a bad nature of person yields "Field natureOfPerson: Choose a nature
        // of person SARS knows."
        const QString message = first.field == QLatin1String("natureOfPerson")
                                    ? QStringLiteral("Choose a nature of person SARS knows")
                                    : first.message;
        throw ApiError{400, "Field " + first.field.toUtf8() + ": " + message.toUtf8() + ".\n"};
    }
}

// Binds the 23 donor columns from donor_number to marketing_consent_date in the order used by both
// the INSERT (after client_id and id_hash) and the UPDATE (before id and client_id); changing this
// order means changing both statements.
void bindDonorFields(Query& q, const KVDonor& d)
{
    // Required texts go through text(), so an empty one stays empty text; absent dates bind as a
    // null QString variant, which binds as SQL NULL.
    q.bind(d.donorNumber)
        .bind(jsonName(d.donorCategory))
        .bind(text(d.donorIDNumber))
        .bind(optionalText(d.donorIDType))
        .bind(optionalText(d.countryOfIssue))
        .bind(text(d.donorIncomeTaxNumber))
        .bind(jsonName(d.donorStatus))
        .bind(optionalText(d.donorTitle))
        .bind(optionalText(d.donorInitials))
        .bind(optionalText(d.donorFirstName))
        .bind(optionalText(d.donorLastName))
        .bind(optionalText(d.donorTradingName))
        .bind(text(d.donorPhysicalAddress))
        .bind(text(d.donorPostalAddress))
        .bind(text(d.donorLanguage))
        .bind(jsonName(d.donorGender))
        .bind(text(d.donorEmailAddress))
        .bind(d.donorBirthDate ? QVariant(NVHelper::dateTimeToMySQLDateTime(*d.donorBirthDate))
                               : QVariant(QMetaType::fromType<QString>()))
        .bind(optionalText(d.donorTelephoneNumber))
        .bind(optionalText(d.donorMobileNumber))
        .bind(optionalText(d.natureOfPerson))
        .bind(jsonName(d.marketingConsent))
        .bind(d.marketingConsentDate ? QVariant(NVHelper::dateTimeToMySQLDateTime(*d.marketingConsentDate))
                                     : QVariant(QMetaType::fromType<QString>()));
}

// Throws 409 when another donor of this client already has the number. exceptDonorId keeps the
// donor being updated from matching itself; addDonor passes -1 because it has no own row to
// exclude.
void refuseDuplicateNumber(Ctx& ctx, qint64 donorNumber, qint64 exceptDonorId)
{
    Query q(ctx.db, QStringLiteral("SELECT 1 FROM donors WHERE client_id = ? AND donor_number = ? AND id <> ?"));
    q.bind(ctx.clientId).bind(donorNumber).bind(exceptDonorId).exec();
    if (q.next()) {
        throw ApiError{409, "Donor number must be unique.\n"};
    }
}

// Decodes and checks a posted donor; the client is always the signed-in one.
KVDonor postedDonor(const Ctx& ctx, const char* field)
{
    return checkedDonor(ctx, jsonObjectField(ctx, field), field);
}

} // namespace

// The two date members are read strictly first and then overwrite what fromJson's lenient decoding
// set, so "2024-13-45" is refused with 400 instead of becoming a later date. A donor posted for
// another client gets 404, the same reply as a missing one. The language must be a key of
// donorLanguages, and the SARS capture rules run last.
KVDonor checkedDonor(const Ctx& ctx, const QJsonObject& posted, const QByteArray& field)
{
    KVDonor d;
    const std::optional<QDateTime> birthDate = dateTimeMember(posted, "donorBirthDate", false);
    const std::optional<QDateTime> consentDate = dateTimeMember(posted, "marketingConsentDate", false);
    try {
        d = KVDonor::fromJson(posted);
    } catch (const KVDecodeError& e) {
        throw ApiError{400, "Field " + field + ": " + e.what() + "\n"};
    }
    d.donorBirthDate = birthDate;
    d.marketingConsentDate = consentDate;
    if (d.clientId != ctx.clientId) {
        throw ApiError{404, "Not found.\n"};
    }
    bool known = false;
    // Scans every entry without stopping early; known ends true when any key equals the posted
    // language.
    for (const auto& [key, text] : donorLanguages()) {
        known = known || key == d.donorLanguage;
    }
    if (!known) {
        throw ApiError{400, "Field donorLanguage names no language.\n"};
    }
    refuseSarsProblems(d);
    return d;
}

// Prepared once so a batch import reuses one statement for many rows; RETURNING id hands the new
// row's id to insertDonor.
Query donorInsertStatement(Ctx& ctx)
{
    return Query(
        ctx.db, QStringLiteral(
                    "INSERT INTO donors (client_id, id_hash, donor_number, category, id_number, id_type, "
                    "country_of_issue, income_tax_number, status, title, initials, first_name, "
                    "last_name, trading_name, physical_address, postal_address, language, gender, "
                    "email_address, birth_date, telephone_number, mobile_number, nature_of_person, marketing_consent, "
                    "marketing_consent_date) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
}

// Draws a fresh id hash on every insert, replacing any posted one. client_id and id_hash fill the
// first two placeholders, then bindDonorFields fills the other 23. The add is logged with empty
// before-fields.
void insertDonor(Ctx& ctx, Query& statement, KVDonor& d)
{
    d.donorIdHash = auth::randomHex(16);
    statement.bind(ctx.clientId).bind(*d.donorIdHash);
    bindDonorFields(statement, d);
    d.donorId = statement.insertReturningId();
    logChange(ctx, "donor", *d.donorId, "add", {}, loggedFields(d));
}

// Leaves out ID number, ID type, country of issue, tax number, addresses, telephones and nature of
// person, and reports needsAttention instead. The rows and their version are read in one read
// transaction, and taggedListJson serves cached bytes or answers 412 to a matching ETag.
http::Response allDonorsRedacted(Ctx& ctx)
{
    requireSession(ctx);
    return taggedListJson(ctx, donorListKind, [&ctx](qint64& version) {
        JsonWriter w;
        ctx.db.read([&] {
            // Read inside the same read transaction as the rows, so the version names exactly the
            // data these bytes hold.
            version = dataVersionOf(ctx.db, ctx.clientId);
            Query q(ctx.db, QStringLiteral("SELECT ") + donorColumns +
                                QStringLiteral(" FROM donors WHERE client_id = ? ORDER BY donor_number, id"));
            q.bind(ctx.clientId).exec();
            // One date for the whole list, so every donor is checked against the same day.
            const QDate today = QDate::currentDate();
            w.beginArray();
            while (q.next()) {
                w.beginObject();
                w.key("donorId").value(q.value(0).toLongLong());
                w.key("donorIdHash").value(q.value(1).toString());
                w.key("clientId").value(q.value(2).toLongLong());
                w.key("donorNumber").value(q.value(3).toLongLong());
                w.key("donorCategory").value(q.value(4).toString());
                w.key("donorStatus").value(q.value(9).toString());
                w.key("donorTitle").value(optionalText(q.value(10)));
                w.key("donorInitials").value(optionalText(q.value(11)));
                w.key("donorFirstName").value(optionalText(q.value(12)));
                w.key("donorLastName").value(optionalText(q.value(13)));
                w.key("donorTradingName").value(optionalText(q.value(14)));
                w.key("donorLanguage").value(q.value(17).toString());
                w.key("donorGender").value(q.value(18).toString());
                w.key("donorEmailAddress").value(q.value(19).toString());
                w.key("donorBirthDate").value(optionalText(q.value(20)));
                // A null consent column reads as notAsked, the same default donorFromRow uses.
                w.key("marketingConsent")
                    .value(q.value(24).isNull() ? QStringLiteral("notAsked") : q.value(24).toString());
                w.key("marketingConsentDate").value(optionalText(q.value(25)));
                // The list has no numbers; it says whether they would fail the SARS return.
                w.key("needsAttention")
                    .value(!DonorChecks::problems(donorFromRow(q), DonorChecks::sarsReturn, today).isEmpty());
                w.endObject();
            }
            w.endArray();
        });
        return w.take();
    });
}

http::Response allDonorsFull(Ctx& ctx)
{
    requireSession(ctx);
    // The full list is large (about 0.7 KB a donor): one encoded copy per data version, and
    // only a few replies of it per client being built or sent at once.
    auto lease = ctx.cache.lease(ctx.clientId, fullDonorListKind, maxFullDonorListsPerClient);
    // When the client already has maxFullDonorListsPerClient (2) full lists being built or sent,
    // another request gets 503 with Retry-After 5 instead of waiting.
    if (!lease) {
        http::Response busy =
            http::Response::text(503, "The full donor list is being sent several times already; try again shortly.\n");
        busy.headers.emplace_back("Retry-After", "5");
        return busy;
    }
    // No ETag here, unlike the redacted list: every call gets the whole body, taken from the cache
    // while the data version is unchanged.
    http::Response reply = cachedJson(ctx, fullDonorListKind, [&ctx](qint64& version) {
        JsonWriter w;
        ctx.db.read([&] {
            version = dataVersionOf(ctx.db, ctx.clientId);
            Query q(ctx.db, QStringLiteral("SELECT ") + donorColumns +
                                QStringLiteral(" FROM donors WHERE client_id = ? ORDER BY donor_number, id"));
            q.bind(ctx.clientId).exec();
            w.beginArray();
            while (q.next()) {
                // Each donor's own JSON text is written raw, so the full list carries exactly the
                // members toJson gives.
                w.raw(donorFromRow(q).toJson());
            }
            w.endArray();
        });
        return w.take();
    });
    // The lease moves into the reply, so the slot stays taken until the reply itself is released,
    // which covers sending as well as building.
    reply.hold = std::move(lease);
    return reply;
}

// Reads one donor without the cache; another client's donor gets the same 404 as an id that does
// not exist.
http::Response specificDonor(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 donorId = decimalId(requiredField(ctx, "donorId"), "donorId");
    Query q(ctx.db,
            QStringLiteral("SELECT ") + donorColumns + QStringLiteral(" FROM donors WHERE id = ? AND client_id = ?"));
    q.bind(donorId).bind(ctx.clientId).exec();
    if (!q.next()) {
        throw ApiError{404, "Not found.\n"};
    }
    return http::Response::json(donorFromRow(q).toJson());
}

// The posted donor is checked before the transaction. The uniqueness check runs in the same write
// as the insert, and the reply carries the id and id hash that insertDonor set.
http::Response addDonor(Ctx& ctx)
{
    requireSession(ctx);
    KVDonor d = postedDonor(ctx, "donorToAdd");
    ctx.db.write([&] {
        refuseDuplicateNumber(ctx, d.donorNumber, -1);
        Query insert = donorInsertStatement(ctx);
        insertDonor(ctx, insert, d);
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return http::Response::json(d.toJson());
}

// The raw posted object is kept so the code can tell which members the application actually sent.
http::Response updateDonor(Ctx& ctx)
{
    requireSession(ctx);
    const QJsonObject posted = jsonObjectField(ctx, "donorToUpdate");
    KVDonor d = checkedDonor(ctx, posted, "donorToUpdate");
    // fromJson may leave donorId empty, and an update without it names no row.
    if (!d.donorId) {
        throw ApiError{400, "Field donorToUpdate: donorId required.\n"};
    }
    ctx.db.write([&] {
        Query own(ctx.db, QStringLiteral("SELECT id_hash FROM donors WHERE id = ? AND client_id = ?"));
        own.bind(*d.donorId).bind(ctx.clientId).exec();
        // A posted donorIdHash must equal the stored one. A missing id, another client's donor or
        // a mismatched hash all give 404.
        if (!own.next() || (d.donorIdHash && *d.donorIdHash != own.value(0).toString())) {
            throw ApiError{404, "Not found.\n"};
        }
        // Finishes the first statement before the next query on the same connection.
        own.raw().finish();
        Query stored(ctx.db, QStringLiteral("SELECT ") + donorColumns +
                                 QStringLiteral(" FROM donors WHERE id = ? AND client_id = ?"));
        stored.bind(*d.donorId).bind(ctx.clientId).exec();
        // The row was just found in this same write, so next() lands on it.
        stored.next();
        const KVDonor storedDonor = donorFromRow(stored);
        const QJsonObject before = loggedFields(storedDonor);
        stored.raw().finish();
        // An older application knows no consent: its update keeps the one recorded.
        if (!posted.contains(QStringLiteral("marketingConsent"))) {
            d.marketingConsent = storedDonor.marketingConsent;
            d.marketingConsentDate = storedDonor.marketingConsentDate;
        }
        // Runs after the ownership check, so another client's id gets 404 before any 409.
        refuseDuplicateNumber(ctx, d.donorNumber, *d.donorId);
        Query q(ctx.db,
                QStringLiteral("UPDATE donors SET donor_number = ?, category = ?, id_number = ?, id_type = ?, "
                               "country_of_issue = ?, income_tax_number = ?, status = ?, title = ?, initials = ?, "
                               "first_name = ?, last_name = ?, trading_name = ?, physical_address = ?, "
                               "postal_address = ?, language = ?, gender = ?, email_address = ?, birth_date = ?, "
                               "telephone_number = ?, mobile_number = ?, nature_of_person = ?, marketing_consent = ?, "
                               "marketing_consent_date = ? WHERE id = ? AND client_id = ?"));
        // The 23 donor fields first, then id and client_id for the WHERE.
        bindDonorFields(q, d);
        q.bind(*d.donorId).bind(ctx.clientId).exec();
        // Logs the stored fields against the written ones after consent has been carried over, so
        // an older application's update shows no consent change.
        logChange(ctx, "donor", *d.donorId, "update", before, loggedFields(d));
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return success();
}

namespace {

// What an erased text field reads; birth date and telephones become absent.
const QString anonymisedMark = QStringLiteral("Anonymised");

// The personal fields anonymising replaces, by their JSON names; the donor number, category,
// status, language, gender, nature of person and consent stay, as do the receipts.
void anonymise(KVDonor& d)
{
    // Text columns that stay non-null get the mark, while title and initials become null. The
    // names and trading name get the mark even when they were empty before, so each of them counts
    // as erased.
    d.donorIDNumber = anonymisedMark;
    d.donorIncomeTaxNumber = anonymisedMark;
    d.donorTitle.reset();
    d.donorInitials.reset();
    d.donorFirstName = anonymisedMark;
    d.donorLastName = anonymisedMark;
    d.donorTradingName = anonymisedMark;
    d.donorPhysicalAddress = anonymisedMark;
    d.donorPostalAddress = anonymisedMark;
    d.donorEmailAddress = anonymisedMark;
    d.donorBirthDate.reset();
    d.donorTelephoneNumber.reset();
    d.donorMobileNumber.reset();
}

} // namespace

// Refuses with 409 while the retention period runs. Otherwise it overwrites the personal columns,
// erases the addresses in sent_mail and logs only the names of the fields that changed.
http::Response anonymiseDonor(Ctx& ctx)
{
    requireSession(ctx);
    const qint64 donorId = decimalId(requiredField(ctx, "donorId"), "donorId");
    // The retention check uses the local date from Clock.
    const QDate today = Clock::localNow().date();
    ctx.db.write([&] {
        Query stored(ctx.db, QStringLiteral("SELECT ") + donorColumns +
                                 QStringLiteral(" FROM donors WHERE id = ? AND client_id = ?"));
        stored.bind(donorId).bind(ctx.clientId).exec();
        if (!stored.next()) {
            throw ApiError{404, "Not found.\n"};
        }
        const KVDonor before = donorFromRow(stored);
        stored.raw().finish();
        // The youngest receipt that still stands decides; a cancelled one certifies nothing.
        Query youngest(ctx.db, QStringLiteral("SELECT MAX(receipt_date) FROM receipts WHERE client_id = ? AND "
                                              "donor_id = ? AND receipt_status <> 'cancelled'"));
        youngest.bind(ctx.clientId).bind(donorId).exec();
        // Stays empty when the donor has no uncancelled receipt; RetentionPeriod decides that case
        // too.
        std::optional<QDate> lastReceipt;
        if (youngest.next() && !youngest.value(0).isNull()) {
            // Stored receipt dates are parsed strictly, so a stored value that fails the format
            // refuses the whole call with 400.
            lastReceipt = strictLocalDateTime(youngest.value(0).toString(), "receiptDate").date();
        }
        youngest.raw().finish();
        if (!RetentionPeriod::hasEnded(lastReceipt, today)) {
            // The day reported in the refusal is formatted yyyy-MM-dd.
            const QString until = RetentionPeriod::keepUntil(lastReceipt)->toString(QStringLiteral("yyyy-MM-dd"));
            throw ApiError{409, "This donor's records must be kept until " + until.toUtf8() +
                                    " (five years from the end of the tax year of the last receipt); nothing was "
                                    "changed.\n"};
        }
        KVDonor after = before;
        anonymise(after);
        const QJsonObject beforeFields = loggedFields(before);
        const QJsonObject afterFields = loggedFields(after);
        // The log names the erased fields, never their values.
        QJsonArray erased;
        // Compares member by member, so a field already equal to its anonymised value is not
        // listed; a second anonymise lists none of the text fields.
        for (auto it = beforeFields.begin(); it != beforeFields.end(); ++it) {
            if (afterFields.value(it.key()) != it.value()) {
                erased.append(it.key());
            }
        }
        // Birth date and telephones are set to NULL in the SQL itself, so only ten values bind,
        // followed by id and client_id.
        Query q(ctx.db,
                QStringLiteral("UPDATE donors SET id_number = ?, income_tax_number = ?, title = ?, initials = ?, "
                               "first_name = ?, last_name = ?, trading_name = ?, physical_address = ?, "
                               "postal_address = ?, email_address = ?, birth_date = NULL, telephone_number = NULL, "
                               "mobile_number = NULL WHERE id = ? AND client_id = ?"));
        q.bind(text(after.donorIDNumber))
            .bind(text(after.donorIncomeTaxNumber))
            .bind(optionalText(after.donorTitle))
            .bind(optionalText(after.donorInitials))
            .bind(optionalText(after.donorFirstName))
            .bind(optionalText(after.donorLastName))
            .bind(optionalText(after.donorTradingName))
            .bind(text(after.donorPhysicalAddress))
            .bind(text(after.donorPostalAddress))
            .bind(text(after.donorEmailAddress))
            .bind(donorId)
            .bind(ctx.clientId)
            .exec();
        // The record of mail sent keeps the address each message went to: erased as well.
        Query mail(ctx.db, QStringLiteral("UPDATE sent_mail SET address = ? WHERE client_id = ? AND donor_id = ? AND "
                                          "address <> ?"));
        // The address <> mark test skips rows already erased, so numRowsAffected counts only this
        // call's changes, and sentMailAddress is listed only when an address actually changed.
        mail.bind(anonymisedMark).bind(ctx.clientId).bind(donorId).bind(anonymisedMark).exec();
        if (mail.raw().numRowsAffected() > 0) {
            erased.append(QStringLiteral("sentMailAddress"));
        }
        // The before-fields stay empty because they are exactly the values the log must not hold.
        logChange(ctx, "donor", donorId, "anonymise", {}, QJsonObject{{QStringLiteral("erasedFields"), erased}});
        bumpDataVersion(ctx.db, ctx.clientId);
    });
    return success();
}

} // namespace dms::api
