#pragma once

#include "kv_donor_redacted.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// The donor list as the application keeps it, in little memory: one row of numbers per donor,
// its texts in one UTF-8 arena, the enumerations as bytes, the language as a position in a
// table of the distinct languages and the birth date as a day and a time of day. A record is
// made on demand (operator[]); the screens read the fields they need without one.
class DonorList {
public:
    enum Text : std::uint8_t { idHash, title, initials, firstName, lastName, tradingName, emailAddress, textCount };
    // The answer named by `name` ("notAsked", "given", "refused"), or nothing for any other text.
    static std::optional<MarketingConsent> consentFromName(std::string_view name);

    // One donor as the readers hand it over: texts in UTF-8 (absent: no value).
    struct Draft {
        qint64 donorId = 0;
        qint64 clientId = 0;
        qint64 donorNumber = 0;
        DonorCategory category = DonorCategory::naturalPerson;
        DonorStatus status = DonorStatus::active;
        DonorGender gender = DonorGender::notSpecified;
        std::optional<std::string_view> texts[textCount];
        std::string_view language;
        std::optional<QDateTime> birthDate;
        bool needsAttention = false;
        MarketingConsent marketingConsent = MarketingConsent::notAsked;
    };

    DonorList() = default;
    static DonorList fromRecords(const QList<KVDonorRedacted>& donors);

    void reserve(qsizetype rows, qsizetype textBytes);
    void append(const Draft& draft);
    void append(const KVDonorRedacted& donor);

    qsizetype size() const { return qsizetype(_rows.size()); }
    bool isEmpty() const { return _rows.empty(); }
    // The full record of the donor at `i`.
    KVDonorRedacted operator[](qsizetype i) const;
    QList<KVDonorRedacted> toList() const;

    qint64 donorId(qsizetype i) const { return row(i).donorId; }
    qint64 donorNumber(qsizetype i) const { return row(i).donorNumber; }
    DonorCategory category(qsizetype i) const { return DonorCategory(row(i).category); }
    DonorStatus status(qsizetype i) const { return DonorStatus(row(i).status); }
    DonorGender gender(qsizetype i) const { return DonorGender(row(i).gender); }
    // Position of the donor's language text in languages().
    int language(qsizetype i) const { return row(i).language; }
    // The distinct "donorLanguage" texts, in order of first occurrence.
    const QList<QString>& languages() const { return _languages; }
    bool has(qsizetype i, Text t) const { return row(i).present & (1u << t); }
    // The text in UTF-8 (empty when absent).
    std::string_view utf8(qsizetype i, Text t) const;
    std::optional<QString> text(qsizetype i, Text t) const;
    std::optional<QDateTime> birthDate(qsizetype i) const;
    bool needsAttention(qsizetype i) const { return row(i).needsAttention; }
    MarketingConsent marketingConsent(qsizetype i) const { return MarketingConsent(row(i).consent); }

private:
    struct Row {
        qint64 donorId;
        qint64 clientId;
        qint64 donorNumber;
        qint64 textStart; // offset of the first text in the arena; the texts follow each other
        std::uint32_t length[textCount];
        std::int32_t birthDay;   // Julian day; noBirthDate when absent
        std::int32_t birthMsecs; // milliseconds into the day
        std::uint16_t language;
        std::uint8_t category, status, gender, present, consent;
        bool needsAttention;
    };
    static constexpr std::int32_t noBirthDate = INT32_MIN;

    const Row& row(qsizetype i) const { return _rows[std::size_t(i)]; }
    std::uint16_t languageId(std::string_view language);

    std::vector<Row> _rows;
    std::string _arena;
    QList<QString> _languages;
    std::vector<std::string> _languageUtf8;
};
