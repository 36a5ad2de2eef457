// Demonstration data: a South African organisation with donors and three tax years of receipts.
#include "commands.h"

#include "auth/clock.h"
#include "auth/passwords.h"
#include "auth/users.h"
#include "donor_enums.h"
#include "sars/income_tax_number.h"
#include "sars/nature_of_person.h"
#include "sars/sa_id_number.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <iostream>
#include <random>
#include <unistd.h>

namespace dms {

using store::Query;

namespace {

const QStringList firstNames = {
    QStringLiteral("Johan"),   QStringLiteral("Anél"),   QStringLiteral("Thandiwe"), QStringLiteral("Sipho"),
    QStringLiteral("Zoë"),     QStringLiteral("André"),  QStringLiteral("Lerato"),   QStringLiteral("Pieter"),
    QStringLiteral("Nomvula"), QStringLiteral("Hélène"), QStringLiteral("Bongani"),  QStringLiteral("Marié"),
    QStringLiteral("Ayesha"),  QStringLiteral("Themba"), QStringLiteral("Karabo"),   QStringLiteral("Francois"),
    QStringLiteral("Lindiwe"), QStringLiteral("Jürgen"), QStringLiteral("Priya"),    QStringLiteral("Refilwe")};
const QStringList lastNames = {
    QStringLiteral("van der Merwe"), QStringLiteral("Botha"),     QStringLiteral("Nkosi"),
    QStringLiteral("Dlamini"),       QStringLiteral("Naudé"),     QStringLiteral("du Plessis"),
    QStringLiteral("Mokoena"),       QStringLiteral("Pretorius"), QStringLiteral("Khumalo"),
    QStringLiteral("Ndlovu"),        QStringLiteral("Coetzee"),   QStringLiteral("le Roux"),
    QStringLiteral("Müller"),        QStringLiteral("Naidoo"),    QStringLiteral("Mahlangu"),
    QStringLiteral("Steenkamp"),     QStringLiteral("Fourie"),    QStringLiteral("Mthembu"),
    QStringLiteral("Jacobs"),        QStringLiteral("Sithole")};
const QStringList towns = {QStringLiteral("Stellenbosch\n7600"), QStringLiteral("Pretoria\n0002"),
                           QStringLiteral("Durban\n4001"),       QStringLiteral("Bloemfontein\n9301"),
                           QStringLiteral("Gqeberha\n6001"),     QStringLiteral("Polokwane\n0700"),
                           QStringLiteral("Paarl\n7646"),        QStringLiteral("Soweto\nJohannesburg\n1804")};
const QStringList streets = {QStringLiteral("Kerkstraat"),       QStringLiteral("Main Road"),
                             QStringLiteral("Vilakazi Street"),  QStringLiteral("Dorpstraat"),
                             QStringLiteral("Jan Smuts Avenue"), QStringLiteral("Voortrekkerweg")};
const std::map<DonorCategory, QStringList> organisations = {
    {DonorCategory::church,
     {QStringLiteral("NG Gemeente Stellenbosch-Wes"), QStringLiteral("St. Mary's Anglican Church"),
      QStringLiteral("Apostoliese Geloofsending Môreson")}},
    {DonorCategory::company,
     {QStringLiteral("Karoo Koffie (Edms) Bpk"), QStringLiteral("Ubuntu Engineering (Pty) Ltd"),
      QStringLiteral("Bokkie & Seuns Bouers")}},
    {DonorCategory::school,
     {QStringLiteral("Hoërskool Waterkloof"), QStringLiteral("Sunnyside Primary School"),
      QStringLiteral("Laerskool Généve")}},
    {DonorCategory::trust,
     {QStringLiteral("Siyakhula Education Trust"), QStringLiteral("Die Rooi Appel Stigting"),
      QStringLiteral("Masakhane Family Foundation")}},
};
const QStringList languageMix = {QStringLiteral("english"),       QStringLiteral("afrikaans"),
                                 QStringLiteral("zulu"),          QStringLiteral("xhosa"),
                                 QStringLiteral("northernSotho"), QStringLiteral("tswana"),
                                 QStringLiteral("english"),       QStringLiteral("afrikaans"),
                                 QStringLiteral("portuguese"),    QStringLiteral("venda")};

QByteArray demoLogo()
{
    QImage image(240, 240, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x04, 0x36, 0x53));
    p.drawEllipse(QRectF(10, 10, 220, 220));
    p.setBrush(QColor(0x87, 0xC1, 0x52));
    p.drawPie(QRectF(40, 40, 160, 160), 30 * 16, 120 * 16);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(105, 120, 30, 80));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

void execOrThrow(QSqlQuery& q)
{
    if (!q.exec()) {
        throw store::DbError(q.lastError().text().toStdString(), q.lastError().nativeErrorCode());
    }
}

// The same seed gives the same demonstration data on every run.
struct DemoRandom {
    std::mt19937_64 rng{20240301};
    const QString& pick(const QStringList& list) { return list[static_cast<qsizetype>(rng() % list.size())]; }
    bool chance(int percent) { return static_cast<int>(rng() % 100) < percent; }
};

qint64 insertDemoClient(store::Database& db, const QString& email, const QByteArray& hash)
{
    qint64 clientId = 0;
    db.write([&] {
        Query q(db,
                QStringLiteral("INSERT INTO clients (email, email_key, name, name_af, telephone, postal_address, "
                               "physical_address, fund_number, npo_number, ngo_number, pbo_number, income_tax_number, "
                               "logo_file_name, sars_contact_name, sars_contact_telephone, sars_contact_email, "
                               "enabled, data_version, created_at) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, 0, ?) RETURNING id"));
        const QString logoName = auth::randomHex(16) + QStringLiteral(".png");
        q.bind(email)
            .bind(email)
            .bind(QStringLiteral("Hope for Tomorrow Children's Fund"))
            .bind(QStringLiteral("Hoop vir Môre Kinderfonds"))
            .bind(QStringLiteral("+27 21 555 0123"))
            .bind(QStringLiteral("PO Box 1234\nStellenbosch\n7599"))
            .bind(QStringLiteral("12 Dorpstraat\nStellenbosch\n7600"))
            .bind(QStringLiteral("FN-2019-0042"))
            .bind(QStringLiteral("123-456 NPO"))
            .bind(nullText())
            .bind(QStringLiteral("930012345"))
            .bind(QStringLiteral("9001234567"))
            .bind(logoName)
            .bind(QStringLiteral("Anna van Wyk"))
            .bind(QStringLiteral("+27 21 555 0124"))
            .bind(email)
            .bind(Clock::nowSeconds());
        clientId = q.insertReturningId();
        auth::insertUser(db, clientId, QStringLiteral("Anna van Wyk"), email, hash, KVUserRole::administrator, false);
        Query(db,
              QStringLiteral(
                  "INSERT INTO logos (client_id, file_name, content_type, data, updated_at) VALUES (?, ?, ?, ?, ?)"))
            .bind(clientId)
            .bind(logoName)
            .bind(QStringLiteral("image/png"))
            .bind(demoLogo())
            .bind(Clock::nowSeconds())
            .exec();
    });

    return clientId;
}

std::vector<qint64> insertDemoDonors(store::Database& db, qint64 clientId, int donorCount, DemoRandom& random)
{
    auto& rng = random.rng;
    auto pick = [&](const QStringList& list) { return random.pick(list); };
    auto chance = [&](int percent) { return random.chance(percent); };
    // Donors, in transactions of a few thousand rows.
    std::vector<qint64> donorIds;
    donorIds.reserve(static_cast<std::size_t>(donorCount));
    const auto& categories = allDonorCategories();
    const QDate today = Clock::localNow().date();
    const int batch = 5000;
    for (int start = 0; start < donorCount; start += batch) {
        db.write([&] {
            QSqlQuery q(db.connection());
            q.prepare(QStringLiteral(
                "INSERT INTO donors (client_id, id_hash, donor_number, category, id_number, id_type, "
                "country_of_issue, income_tax_number, status, title, initials, first_name, last_name, "
                "trading_name, physical_address, postal_address, language, gender, email_address, "
                "birth_date, telephone_number, mobile_number, nature_of_person, marketing_consent, "
                "marketing_consent_date) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"));
            for (int i = start; i < std::min(donorCount, start + batch); ++i) {
                // Mostly people; every category appears.
                const DonorCategory cat =
                    i < static_cast<int>(categories.size())
                        ? categories[static_cast<std::size_t>(i)]
                        : (chance(70) ? DonorCategory::naturalPerson : categories[rng() % categories.size()]);
                const bool person = cat == DonorCategory::naturalPerson || cat == DonorCategory::parentGuardian;
                const QString first = pick(firstNames);
                const QString last = pick(lastNames);
                const bool female = chance(50);
                const QString title = female ? (chance(50) ? QStringLiteral("Mrs") : QStringLiteral("Ms"))
                                             : (chance(80) ? QStringLiteral("Mr") : QStringLiteral("Dr"));
                // Everyone but a natural person goes by a trading name, as the donor form demands;
                // a parent or guardian by their own name.
                const QString trading = cat == DonorCategory::naturalPerson ? QString()
                                        : person                            ? first + QLatin1Char(' ') + last
                                                                            : pick(organisations.at(cat));
                const QString street = QString::number(1 + rng() % 200) + QLatin1Char(' ') + pick(streets);
                const QString physical = street + QLatin1Char('\n') + pick(towns);
                const QString postal = chance(30) ? QStringLiteral("Posbus ") + QString::number(100 + rng() % 9000) +
                                                        QLatin1Char('\n') + pick(towns)
                                                  : physical;
                const QString mailName = person ? (first + QLatin1Char('.') + last) : trading;
                QString mail;
                // "Zoë" gives "zoe": the accents fall away, the letters stay.
                for (const QChar c : mailName.toLower().normalized(QString::NormalizationForm_KD)) {
                    if ((c >= u'a' && c <= u'z') || c == u'.')
                        mail += c;
                }
                mail += QString::number(i) + QStringLiteral("@example.co.za");
                // Identity and tax numbers that pass their check digits: a person's ID starts with
                // the birth date and tells the gender; a tax number starts with 0-3 for people and
                // 9 for entities.
                const QDate birth(1940 + int(rng() % 65), 1 + int(rng() % 12), 1 + int(rng() % 28));
                const QString idNumber =
                    person ? SaIdNumber::withCheckDigit(
                                 birth.toString(QStringLiteral("yyMMdd")) +
                                 QStringLiteral("%1").arg((female ? 0 : 5000) + rng() % 5000, 4, 10, QLatin1Char('0')) +
                                 (chance(90) ? QStringLiteral("0") : QStringLiteral("1")) + QStringLiteral("8"))
                    : cat == DonorCategory::trust
                        ? QStringLiteral("IT%1/%2").arg(100 + rng() % 9000).arg(1990 + rng() % 35)
                        : QStringLiteral("20%1/%2/07")
                              .arg(rng() % 20, 2, 10, QLatin1Char('0'))
                              .arg(100000 + rng() % 800000);
                // A few donors lack a tax number, so that "Needs attention" has something to show.
                const QString taxNumber =
                    chance(95) ? IncomeTaxNumber::withCheckDigit(
                                     (person ? QString::number(rng() % 4) : QStringLiteral("9")) +
                                     QStringLiteral("%1").arg(rng() % 100000000, 8, 10, QLatin1Char('0')))
                               : QStringLiteral(""); // none: empty, never NULL
                // A contact number for everyone: a landline, a mobile, or both.
                const bool landline = chance(40);
                const bool mobile = !landline || chance(75);
                int col = 0;
                q.bindValue(col++, clientId);
                q.bindValue(col++, auth::randomHex(16));
                q.bindValue(col++, static_cast<qint64>(i + 1));
                q.bindValue(col++, jsonName(cat));
                q.bindValue(col++, idNumber);
                q.bindValue(col++, person ? QVariant(NatureOfPerson::saIdType()) : nullText());
                q.bindValue(col++, person ? QVariant(QStringLiteral("South Africa")) : nullText());
                q.bindValue(col++, taxNumber);
                q.bindValue(col++, chance(90) ? QStringLiteral("active") : QStringLiteral("inactive"));
                q.bindValue(col++, person ? QVariant(title) : nullText());
                q.bindValue(col++, person ? QVariant(first.left(1)) : nullText());
                q.bindValue(col++, person ? QVariant(first) : nullText());
                q.bindValue(col++, person ? QVariant(last) : nullText());
                q.bindValue(col++, trading.isEmpty() ? nullText() : QVariant(trading));
                q.bindValue(col++, physical);
                q.bindValue(col++, postal);
                q.bindValue(col++, pick(languageMix));
                q.bindValue(col++, person ? (female ? QStringLiteral("female") : QStringLiteral("male"))
                                          : QStringLiteral("notSpecified"));
                q.bindValue(col++, mail);
                q.bindValue(col++, person && chance(60) ? QVariant(birth.toString(QStringLiteral("yyyy-MM-dd")) +
                                                                   QStringLiteral(" 00:00:00"))
                                                        : nullText());
                q.bindValue(col++,
                            landline
                                ? QVariant(QStringLiteral("021 %1 %2").arg(100 + rng() % 900).arg(1000 + rng() % 9000))
                                : nullText());
                q.bindValue(col++, mobile ? QVariant(QStringLiteral("08%1 %2 %3")
                                                         .arg(rng() % 10)
                                                         .arg(100 + rng() % 900)
                                                         .arg(1000 + rng() % 9000))
                                          : nullText());
                q.bindValue(col++, NatureOfPerson::proposalFor(cat));
                // Consent as an office finds it: most asked, some not yet.
                const int asked = int(rng() % 100);
                const MarketingConsent consent = asked < 60   ? MarketingConsent::given
                                                 : asked < 75 ? MarketingConsent::refused
                                                              : MarketingConsent::notAsked;
                q.bindValue(col++, jsonName(consent));
                q.bindValue(col++,
                            consent == MarketingConsent::notAsked
                                ? nullText()
                                : QVariant(today.addDays(-qint64(rng() % 900)).toString(QStringLiteral("yyyy-MM-dd")) +
                                           QStringLiteral(" 00:00:00")));
                execOrThrow(q);
                q.next();
                donorIds.push_back(q.value(0).toLongLong());
                q.finish();
            }
        });
    }

    return donorIds;
}

void insertDemoReceipts(store::Database& db, qint64 clientId, const std::vector<qint64>& donorIds, int receiptCount,
                        DemoRandom& random)
{
    auto& rng = random.rng;
    auto pick = [&](const QStringList& list) { return random.pick(list); };
    auto chance = [&](int percent) { return random.chance(percent); };
    // Receipts over the last three tax years (1 March to the end of February), numbered by date.
    const QDate today = Clock::localNow().date();
    const int taxYear = today.month() >= 3 ? today.year() : today.year() - 1;
    const QDateTime first(QDate(taxYear - 2, 3, 1), QTime(0, 0));
    // Receipts carry a date at midnight, as the application enters them.
    const qint64 span = std::max<qint64>(1, first.date().daysTo(today) + 1);
    std::vector<qint64> offsets(static_cast<std::size_t>(receiptCount));
    for (auto& o : offsets) {
        o = static_cast<qint64>(rng() % static_cast<std::uint64_t>(span));
    }
    std::sort(offsets.begin(), offsets.end());
    const qint64 amountsInRand[] = {50, 100, 150, 200, 250, 500, 750, 1000, 1500, 2500, 5000, 10000};
    const QStringList descriptions = {QStringLiteral("Monthly debit order"),    QStringLiteral("Kerskollekte"),
                                      QStringLiteral("Feeding scheme"),         QStringLiteral("Bursary fund"),
                                      QStringLiteral("Donasie vir skoolklere"), QStringLiteral("Building project")};
    const int receiptBatch = 20000;
    for (int start = 0; start < receiptCount; start += receiptBatch) {
        db.write([&] {
            QSqlQuery q(db.connection());
            q.prepare(
                QStringLiteral("INSERT INTO receipts (client_id, id_hash, donor_id, receipt_number, receipt_date, "
                               "amount_cents, description, issued_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
            for (int i = start; i < std::min(receiptCount, start + receiptBatch); ++i) {
                qint64 cents = amountsInRand[rng() % std::size(amountsInRand)] * 100;
                if (chance(20)) {
                    cents = static_cast<qint64>(1000 + rng() % 500000);
                }
                q.bindValue(0, clientId);
                q.bindValue(1, auth::randomHex(16));
                q.bindValue(2, donorIds[rng() % donorIds.size()]);
                q.bindValue(3, static_cast<qint64>(i + 1));
                const QDateTime date = first.addDays(offsets[static_cast<std::size_t>(i)]);
                q.bindValue(4, date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                q.bindValue(5, cents);
                q.bindValue(6, chance(60) ? QVariant(pick(descriptions)) : nullText());
                // Issued on the day received, as an office hands out its receipts.
                q.bindValue(7, date.addSecs(10 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
                execOrThrow(q);
            }
        });
    }
}

} // namespace

int seedDemo(store::Database& db, const CommandArgs& args)
{
    const int donorCount = args.option(QStringLiteral("donors")).value_or(QStringLiteral("300")).toInt();
    const int receiptCount = args.option(QStringLiteral("receipts")).value_or(QStringLiteral("1500")).toInt();
    if (donorCount < 1 || receiptCount < 0) {
        std::cerr << "seed-demo: --donors must be at least 1 and --receipts not negative.\n";
        return 2;
    }
    const QString email = QStringLiteral("demo@example.org");
    {
        Query q(db, QStringLiteral("SELECT id FROM clients WHERE email_key = ?"));
        q.bind(email).exec();
        if (q.next()) {
            std::cerr << "seed-demo: the demonstration organisation exists already in this database.\n";
            return 1;
        }
    }
    QString password;
    bool generated = false;
    if (!isatty(STDIN_FILENO)) {
        const auto line = readPasswordLine();
        if (!line || !auth::isLongEnough(*line)) {
            std::cerr << "seed-demo: the password on standard input needs at least 6 characters.\n";
            return 2;
        }
        password = *line;
    } else {
        password = auth::randomHex(8);
        generated = true;
    }
    const QByteArray hash = auth::hashPassword(password);
    DemoRandom random;
    const qint64 clientId = insertDemoClient(db, email, hash);
    const std::vector<qint64> donorIds = insertDemoDonors(db, clientId, donorCount, random);
    insertDemoReceipts(db, clientId, donorIds, receiptCount, random);
    db.write([&] {
        Query(db, QStringLiteral("UPDATE clients SET data_version = data_version + 1 WHERE id = ?"))
            .bind(clientId)
            .exec();
    });

    std::cout << "Demonstration organisation " << email.toStdString() << " (client " << clientId << ") with "
              << donorCount << " donors and " << receiptCount << " receipts.\n";
    if (generated) {
        std::cout << "Password (shown once): " << password.toStdString() << '\n';
    }
    return 0;
}

} // namespace dms
