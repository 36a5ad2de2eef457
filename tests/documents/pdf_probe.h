#pragma once

// Reads finished PDFs back with poppler's command-line tools: the documents are checked by
// software we did not write.

#include <QList>
#include <QProcess>
#include <QRectF>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTest>

namespace pdf_probe {

inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of the whole file, or of one page (from 1), with its layout kept.
inline QString text(const QString& file, int page = 0)
{
    QStringList args{QStringLiteral("-layout")};
    if (page > 0)
        args << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    return run(QStringLiteral("pdftotext"), args << file << QStringLiteral("-"));
}

// Text with runs of blanks folded to one blank per line: for phrases that the layout may
// space out.
inline QString plain(const QString& file, int page = 0)
{
    QString t = text(file, page);
    t.replace(QRegularExpression(QStringLiteral("[ \\t]+")), QStringLiteral(" "));
    return t;
}

inline int pages(const QString& file)
{
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run(QStringLiteral("pdfinfo"), {file}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Page size in points of one page, as pdfinfo reports it.
inline QSizeF pageSize(const QString& file, int page = 1)
{
    const QString info = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(page),
                                                         QStringLiteral("-l"), QString::number(page), file});
    const auto m =
        QRegularExpression(QStringLiteral("Page\\s+%1 size:\\s+([\\d.]+) x ([\\d.]+) pts").arg(page)).match(info);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

// Embedded font names without the subset prefix ("OpenSans-Bold"), each once.
inline QStringList embeddedFonts(const QString& file)
{
    QStringList names;
    const QStringList lines = run(QStringLiteral("pdffonts"), {file}).split(QLatin1Char('\n'));
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList cols = lines[i].simplified().split(QLatin1Char(' '));
        if (cols.size() < 5)
            continue;
        QString name = cols.first();
        name.remove(QRegularExpression(QStringLiteral("^[A-Z]{6}\\+")));
        // emb is the third of the yes/no columns counted from the end.
        const bool embedded = cols.size() >= 5 && cols[cols.size() - 5] == QLatin1String("yes");
        if (embedded && !names.contains(name))
            names << name;
    }
    names.sort();
    return names;
}

// Number of images (not counting soft masks) on all pages.
inline int imageCount(const QString& file)
{
    int n = 0;
    const QStringList rows = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), file}).split(QLatin1Char('\n'));
    for (int i = 2; i < rows.size(); ++i)
        if (rows[i].simplified().split(QLatin1Char(' ')).value(2) == QLatin1String("image"))
            ++n;
    return n;
}

// Lines of text (trimmed, non-empty) of the file or a page.
inline QStringList lines(const QString& file, int page = 0)
{
    QStringList out;
    for (const QString& l : text(file, page).split(QLatin1Char('\n'))) {
        const QString t = l.trimmed();
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Index of the first line containing `needle`, or -1.
inline int lineOf(const QStringList& lines, const QString& needle, int from = 0)
{
    for (int i = from; i < lines.size(); ++i)
        if (lines[i].contains(needle))
            return i;
    return -1;
}

struct Word {
    int page = 0; // from 1
    QString text;
    QRectF box; // points, origin at the top left of the page
};

// Every word with its box (pdftotext -bbox).
inline QList<Word> words(const QString& file)
{
    QList<Word> out;
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    static const QRegularExpression re(QStringLiteral(
        "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    int page = 0;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        QString t = m.captured(5);
        t.replace(QLatin1String("&amp;"), QLatin1String("&"))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&apos;"), QLatin1String("'"));
        out.append(Word{page, t,
                        QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                               QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return out;
}

// The first word equal to `text` (on `page` when given); a null box when absent.
inline Word word(const QList<Word>& all, const QString& text, int page = 0)
{
    for (const auto& w : all)
        if (w.text == text && (page == 0 || w.page == page))
            return w;
    return Word{};
}

} // namespace pdf_probe
