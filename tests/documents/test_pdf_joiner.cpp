// Joining PDFs written by QPdfWriter: the pages of every part in order under the first part's
// catalog, read back with poppler without complaint; parts of another shape are refused before
// a byte is written.

#include "pdf_probe.h"

#include "pdf/layout/pdf_fonts.h"
#include "pdf/layout/pdf_joiner.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace pdf;

namespace {

// A PDF with one page per text, each page showing its text.
QByteArray pdfOf(const QStringList& pageTexts, const QString& title = {})
{
    // Bytes are collected in memory through a QBuffer, so each test can hand the joiner parts
    // without touching the disk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and painter live in this inner block. The document is only complete once the
        // painter ends and the writer is destroyed at the closing brace, so the bytes are returned
        // after that point.
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one unit is one point, so QPointF(72, 72) lies one inch in from the
        // top left.
        writer.setResolution(72);
        writer.setTitle(title);
        QPainter painter(&writer);
        for (int i = 0; i < pageTexts.size(); ++i) {
            // A new page is started only between texts. Three texts therefore give three pages,
            // with no blank page at the end.
            if (i > 0)
                writer.newPage();
            painter.drawText(QPointF(72, 72), pageTexts[i]);
        }
    }
    return bytes;
}

// What poppler says on its error stream while reading the whole file.
QString popplerComplaints(const QString& file)
{
    // pdf_probe::run is not used here because it ends the whole test run on a nonzero exit. The
    // exit code and the timeout are ignored, and only the error stream is returned, so an empty
    // string means poppler read the file without a warning.
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardError()).trimmed();
}

// A minimal hand-written PDF whose page tree root carries a resources dictionary.
QByteArray rootWithResources()
{
    // Objects are numbered from 1 in the order object() is called: catalog 1, page tree 2, page 3.
    // offsets keeps each object's byte position for the cross-reference table.
    QByteArray body = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    auto object = [&](const QByteArray& text) {
        offsets.push_back(body.size());
        body += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + text + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /ProcSet [/PDF] >> >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    // The table's own position is taken before it is appended, because startxref in the trailer
    // must point at it.
    const qsizetype xref = body.size();
    body += "xref\n0 4\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        body += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    body += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return body;
}

} // namespace

class TestPdfJoiner : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Returns an empty path if the file cannot be opened or is written short, so callers check
    // isEmpty() before reading it back.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private Q_SLOTS:
    void partsFollowEachOtherInOrder()
    {
        // The parts have 2, 1 and 2 pages, so the joined file has 5. The last text looks like an
        // object reference, and page 5 must still read it verbatim, so the joiner must not change
        // content text.
        const std::vector<QByteArray> parts{
            pdfOf({QStringLiteral("alpha"), QStringLiteral("bravo")}, QStringLiteral("First part")),
            pdfOf({QStringLiteral("charlie")}, QStringLiteral("Second part")),
            pdfOf({QStringLiteral("delta"), QStringLiteral("echo (1 0 R)")})};
        QByteArray joined;
        QBuffer out(&joined);
        out.open(QIODevice::WriteOnly);
        PdfJoiner::join(parts, out);
        // The first part stands unchanged at the front.
        QVERIFY(joined.startsWith(parts.front()));

        const QString file = write(QStringLiteral("joined.pdf"), joined);
        QVERIFY(!file.isEmpty());
        // 2 + 1 + 2 pages, in the order the parts were given.
        QCOMPARE(pdf_probe::pages(file), 5);
        const QStringList expected{"alpha", "bravo", "charlie", "delta", "echo (1 0 R)"};
        for (int page = 1; page <= 5; ++page)
            QCOMPARE(pdf_probe::plain(file, page).trimmed(), expected[page - 1]);
        QCOMPARE(popplerComplaints(file), QString());
        // Only the first part's title is shown, because the first part's document information is
        // what the joined file keeps.
        const QString info = pdf_probe::run(QStringLiteral("pdfinfo"), {file});
        QVERIFY2(info.contains(QStringLiteral("First part")), qPrintable(info));
        QVERIFY(!info.contains(QStringLiteral("Second part")));
        // Every part brings its own embedded font.
        const QStringList fonts = pdf_probe::run(QStringLiteral("pdffonts"), {file}).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(fonts.size() - 2, 3);
    }

    void oneSinglePartIsItself()
    {
        const QByteArray only = pdfOf({QStringLiteral("alone")});
        QByteArray joined;
        QBuffer out(&joined);
        out.open(QIODevice::WriteOnly);
        // A single part must come out as a file poppler reads cleanly, with its one page.
        PdfJoiner::join({only}, out);
        const QString file = write(QStringLiteral("alone.pdf"), joined);
        QCOMPARE(pdf_probe::pages(file), 1);
        QCOMPARE(popplerComplaints(file), QString());
    }

    // Each row gives two parts that the joiner must refuse. An empty first part stands for calling
    // join with no parts at all.
    void partsOfAnotherShapeAreRefusedBeforeWriting_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        const QByteArray good = pdfOf({QStringLiteral("good")});
        QTest::newRow("not a PDF") << good << QByteArray("hello");
        QTest::newRow("no parts at all") << QByteArray() << QByteArray();
        // Dropping the last 40 bytes truncates the tail of a valid file.
        QByteArray cut = good;
        cut.chop(40);
        QTest::newRow("cross-references cut short") << good << cut;
        QByteArray moved = good;
        // Two spaces inserted before the first "obj" shift every later byte by two. The offsets in
        // the cross-reference table then no longer point at their objects.
        moved.insert(moved.indexOf("obj"), "  ");
        QTest::newRow("objects not where the table says") << good << moved;
        // The hand-written part comes first, so its page tree root, which carries /Resources,
        // would be the catalog's.
        QTest::newRow("a root with more than its pages") << rootWithResources() << good;
    }
    void partsOfAnotherShapeAreRefusedBeforeWriting()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        std::vector<QByteArray> parts;
        // With an empty first part the vector stays empty, which gives the "no parts at all" row.
        if (!first.isEmpty())
            parts = {first, second};
        QByteArray joined;
        QBuffer out(&joined);
        out.open(QIODevice::WriteOnly);
        // Besides the throw, out must stay empty: every part is checked before anything is
        // written.
        QVERIFY_THROWS_EXCEPTION(PdfError, PdfJoiner::join(parts, out));
        QVERIFY(joined.isEmpty());
    }
};

int main(int argc, char** argv)
{
    // A QGuiApplication is created before any test runs because the tests paint text into PDFs,
    // which needs fonts.
    QGuiApplication app(argc, argv);
    TestPdfJoiner test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pdf_joiner.moc"
