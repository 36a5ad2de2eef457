#pragma once

#include "donor_fixture.h"
#include "kv_client.h"
#include "kv_donor.h"
#include "kv_receipt.h"
#include "pdf/helper/pdf_helper.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

// Records as the backend would hold them, and a documents folder of the test's own.
namespace fixtures {

inline KVClient client()
{
    KVClient c;
    c.clientId = 17;
    c.clientName = QStringLiteral("Helping Hands NPC");
    c.clientName_af = QStringLiteral("Helpende Hande NWM");
    c.emailAddress = QStringLiteral("info@helpinghands.org.za");
    c.telephone = QStringLiteral("021 555 0100");
    c.postalAddress = QStringLiteral("PO Box 12\nStellenbosch\n7600");
    c.physicalAddress = QStringLiteral("1 Main Road, Stellenbosch");
    c.npoNumber = QStringLiteral("123-456 NPO");
    c.pboNumber = QStringLiteral("930012345");
    c.incomeTaxNumber = QStringLiteral("9012345678");
    c.logoFileName = QStringLiteral("logo.png");
    c.enabled = true;
    return c;
}

inline KVDonor donor()
{
    KVDonor d = test_support::fullDonor(17, 42);
    d.donorId = 5;
    return d;
}

inline KVReceipt receipt(qint64 number, QDate date, double amount, std::optional<QString> description = std::nullopt)
{
    KVReceipt r;
    r.receiptId = number;
    r.donorId = 5;
    r.receiptNumber = number;
    r.receiptDate = QDateTime(date, QTime(0, 0));
    // As the stores decode it: rounded to the cent.
    r.receiptAmount = Money::fromRand(amount).value();
    r.receiptDescription = std::move(description);
    return r;
}

inline QImage logo()
{
    QImage img(200, 100, QImage::Format_RGB32);
    img.fill(QColor(0x04, 0x36, 0x53));
    return img;
}

// Points the documents folder at a fresh temporary folder for the life of the object.
// DMS_KEEP_DOCUMENTS=<folder> keeps the files there instead, for looking at them.
struct DocumentsFolder {
    QTemporaryDir dir;
    DocumentsFolder()
    {
        const QString keep = qEnvironmentVariable("DMS_KEEP_DOCUMENTS");
        if (!keep.isEmpty())
            dir.setAutoRemove(false);
        PDFHelper::setDocumentsFolderOverride(keep.isEmpty() ? dir.path() : keep);
        PDFHelper::setLogoOverride(logo());
    }
    ~DocumentsFolder()
    {
        PDFHelper::setDocumentsFolderOverride(QString());
        PDFHelper::clearLogoOverride();
    }
    QString folder() const { return PDFHelper::documentsFolder(); }
    QString path(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }
};

} // namespace fixtures
