/*
 * Shared services for the PDF documents: font loading, the client's logo fetched over HTTP, atomic
 * saving into the documents folder, copy and date lines, and the standard report header and
 * footer. One static Seams value holds test overrides for the documents folder, the logo and
 * today's date. documentsFolder(), buildLogoDetails() and today() consult that value before their
 * normal sources, and the set/clear functions at the end change it for every later call.
 */
#include "pdf/helper/pdf_helper.h"

#include "classes/assets.h"
#include "classes/display_formats.h"
#include "constants_network.h"
#include "core/log_categories.h"
#include "donor_names.h"
#include "pdf/footer_web_address.h"
#include "pdf/widgets/pdf_client_logo.h"

#include <QDir>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

namespace {

// Empty or invalid members mean "no override"; the process-wide value applies to every PDFHelper.
struct Seams {
    QString documentsFolder;
    // Two levels: an empty outer optional means no override, while an engaged one holding nullopt
    // stands for a client without a logo.
    std::optional<std::optional<QImage>> logo;
    QDate today;
};

Seams& seams()
{
    static Seams s;
    return s;
}

} // namespace

QString PDFHelper::footerWebAddress()
{
    // A build setting (DMS_FOOTER_WEB_ADDRESS), so a deployment names its own address.
    return QString::fromUtf8(DMS_FOOTER_WEB_ADDRESS);
}

pdf::FontFace PDFHelper::loadFace(const QString& fileName)
{
    return pdf::loadFontFile(Assets::path(QStringLiteral("fonts/") + fileName));
}

PdfFaces PDFHelper::loadFaces()
{
    PdfFaces faces;
    faces.openSansBold = loadFace(QStringLiteral("OpenSans-Bold.ttf"));
    faces.openSansItalic = loadFace(QStringLiteral("OpenSans-Italic.ttf"));
    faces.openSansRegular = loadFace(QStringLiteral("OpenSans-Regular.ttf"));
    faces.helvetica = loadFace(QStringLiteral("LiberationSans-Regular.ttf"));
    return faces;
}

pdf::TextStyle PDFHelper::baseThemeText()
{
    return pdf::TextStyle{loadFace(QStringLiteral("LiberationSans-Regular.ttf")), 6, Qt::black};
}

QCoro::Task<std::optional<QImage>> PDFHelper::buildLogoDetails(const KVClient& clientRef)
{
    const KVClient client = clientRef; // the caller's object may not outlive the request
    if (!client.logoFileName || client.logoFileName->isEmpty())
        co_return std::nullopt;
    // An override replaces the network fetch entirely, including a nullopt override, which gives
    // the empty logo box.
    if (seams().logo) {
        // co_return of an lvalue moves it out: hand back a copy, the seam serves every document.
        std::optional<QImage> logo = *seams().logo;
        co_return logo;
    }

    // The manager and the reply live in the coroutine frame, so they stay alive across the
    // co_await; the reply is deleted when the frame ends.
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(ConstantsNetwork::instance().logoUrl(client))};
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Suspends until the reply has finished, whether it succeeded or failed.
    co_await reply.get();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A status of 0 means no HTTP response arrived at all, so the network error's enum name is
    // logged instead, e.g. "network error HostNotFoundError".
    if (status != 200) {
        // No logo on file (or no server): the empty logo box. The address names the file: not logged.
        qCWarning(lcDocuments).noquote()
            << "the client's logo could not be fetched:"
            << (status ? QStringLiteral("HTTP status %1").arg(status)
                       : QStringLiteral("network error %1")
                             .arg(QLatin1String(
                                 QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()))));
        co_return std::nullopt;
    }
    QImage logo;
    // Any body that QImage cannot decode gives no logo rather than a broken image.
    if (!logo.loadFromData(reply->readAll())) {
        qCWarning(lcDocuments) << "the client's logo is not an image this program can read";
        co_return std::nullopt;
    }
    co_return logo;
}

QString PDFHelper::documentsFolder()
{
    QString folder = seams().documentsFolder;
    // Without an override, the user's standard Documents location.
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // mkpath also succeeds when the folder already exists; an empty location or a failed creation
    // throws.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw pdf::PdfError(QStringLiteral("The documents folder cannot be created: %1").arg(folder));
    return folder;
}

// Removes only what could leave the folder or cut the name short: "2023/24 report.pdf" becomes
// "2023_24 report.pdf". Names that resolve to the folder itself are rejected.
QString PDFHelper::safeFileName(const QString& fileName)
{
    QString name = fileName;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        throw pdf::PdfError(QStringLiteral("Not a usable file name: \"%1\"").arg(fileName));
    return name;
}

QCoro::Task<QString> PDFHelper::saveBytes(QString fileName, QByteArray bytes)
{
    // Both the folder and the name are checked before anything is opened, so a bad name throws
    // without touching the disk.
    const QString path = documentsFolder() + QLatin1Char('/') + safeFileName(fileName);
    // Written beside and renamed over the old file: a failed write never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw pdf::PdfError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    co_return path;
}

QCoro::Task<QString> PDFHelper::saveDocument(QString fileName, const pdf::Document& document)
{
    const QString path = documentsFolder() + QLatin1Char('/') + safeFileName(fileName);
    // Painted straight into the file beside the old one (a long report is not held in memory
    // as well), renamed over it only when complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw pdf::PdfError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    // Render writes straight into the device; a write error shows up in the file's error state,
    // checked next.
    document.render(file);
    // Without a successful commit the existing file is left as it was.
    if (file.error() != QFileDevice::NoError || !file.commit())
        throw pdf::PdfError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    co_return path;
}

QString PDFHelper::buildDonorName(const KVDonor& donor) const
{
    return DonorNames::fileName(donor);
}

QString PDFHelper::copyLine(const QList<KVReceipt>& receipts, const QString& language)
{
    if (receipts.isEmpty())
        return QString();
    // After the loop this holds the latest issuedAt among the receipts.
    std::optional<QDateTime> first;
    for (const KVReceipt& r : receipts) {
        // A copy line applies only when every receipt is issued; any other status gives no line.
        if (r.receiptStatus != QLatin1String("issued"))
            return QString();
        if (r.issuedAt && (!first || *r.issuedAt > *first))
            first = r.issuedAt;
    }
    const bool afrikaans = language == QLatin1String("afrikaans");
    // Every receipt is issued but none carries an issue time: the bare marker.
    if (!first)
        return QStringLiteral("COPY");
    // A receipt is built only to carry the date, because buildAfrikaansDate takes a receipt.
    KVReceipt dated;
    dated.receiptDate = *first;
    return afrikaans ? QStringLiteral("COPY — eerste uitgereik op ") + PDFHelper().buildAfrikaansDate(dated)
                     : QStringLiteral("COPY — first issued on ") + DisplayFormats::dateLong(*first);
}

QString PDFHelper::buildAfrikaansDate(const KVReceipt& receipt) const
{
    static const QStringList months = {
        QStringLiteral("Januarie"), QStringLiteral("Februarie"), QStringLiteral("Maart"),
        QStringLiteral("April"),    QStringLiteral("Mei"),       QStringLiteral("Junie"),
        QStringLiteral("Julie"),    QStringLiteral("Augustus"),  QStringLiteral("September"),
        QStringLiteral("Oktober"),  QStringLiteral("November"),  QStringLiteral("Desember")};
    const QDate d = receipt.receiptDate.date();
    // Day and year are zero-padded, e.g. 5 March 2024 gives "05 Maart 2024"; an invalid date gives
    // month 0, and value(-1) returns an empty name.
    return QStringLiteral("%1 %2 %3")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(months.value(d.month() - 1))
        .arg(d.year(), 4, 10, QLatin1Char('0'));
}

pdf::NodePtr PDFHelper::pdfStandardHeader(const pdf::FontFace& font, const QDateTime& startDate,
                                          const std::optional<QDateTime>& endDate, const KVClient& client,
                                          const std::optional<QImage>& logo) const
{
    // "start" alone, or "start-end" when there is an end date.
    QString period = DisplayFormats::dateTable(startDate);
    if (endDate)
        period += QLatin1Char('-') + DisplayFormats::dateTable(*endDate);
    const pdf::TextStyle style{font, 12, Qt::black};
    // Logo box on the left (60 wide), name, title and period stacked and right-aligned on the
    // right, vertically centred together.
    return pdf::row({PdfClientLogo(logo, 60).build(),
                     pdf::column({pdf::text(client.clientName, style.withSize(16), Qt::AlignRight),
                                  pdf::text(QStringLiteral("Receipts Report"), style.withSize(14), Qt::AlignRight),
                                  pdf::text(period, style.withSize(12), Qt::AlignRight)},
                                 pdf::CrossAlign::End)},
                    pdf::MainAlign::SpaceBetween, pdf::CrossAlign::Center);
}

pdf::NodePtr PDFHelper::pdfStandardFooter(const pdf::PageContext& pageContext, const pdf::FontFace& font) const
{
    const pdf::TextStyle style{font, 6, Qt::black};
    // The page numbers come from the layout's page context, so "Page 3 of 12" is known only at
    // paint time.
    return pdf::row({pdf::text(QStringLiteral("Generated by ") + footerWebAddress(), style),
                     pdf::text(QStringLiteral("Page %1 of %2").arg(pageContext.pageNumber).arg(pageContext.pageCount),
                               style, Qt::AlignRight)},
                    pdf::MainAlign::SpaceBetween, pdf::CrossAlign::Center);
}

QDate PDFHelper::today()
{
    // An invalid date, the default, means no override.
    return seams().today.isValid() ? seams().today : QDate::currentDate();
}

// An empty folder restores the system's Documents location.
void PDFHelper::setDocumentsFolderOverride(const QString& folder)
{
    seams().documentsFolder = folder;
}
// Passing nullopt simulates a client whose logo cannot be had; clearLogoOverride() goes back to
// fetching.
void PDFHelper::setLogoOverride(std::optional<QImage> logo)
{
    seams().logo = std::move(logo);
}
void PDFHelper::clearLogoOverride()
{
    seams().logo.reset();
}
// Passing an invalid QDate restores the real current date.
void PDFHelper::setTodayOverride(const QDate& date)
{
    seams().today = date;
}
