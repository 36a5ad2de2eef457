#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <stdexcept>

namespace pdf {

// Raised for every failure of building or writing a document: a missing font file, a
// page that cannot be painted, bytes that cannot be written.
class PdfError : public std::runtime_error {
public:
    explicit PdfError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// One TrueType face, named exactly, so that the PDF never carries whatever face the
// system's font matching would have chosen.
struct FontFace {
    QString family;
    QString styleName;
    int weight = QFont::Normal;
    bool italic = false;

    bool isNull() const { return family.isEmpty(); }
    // The face at `size` points (the documents paint at 72 dpi, so points are device units).
    QFont font(qreal size) const;
    bool operator==(const FontFace&) const = default;
};

// Registers the TrueType file at `path` with the application (once per process) and returns
// its face. Throws PdfError when the file is missing or holds no usable font. Needs a
// QGuiApplication.
FontFace loadFontFile(const QString& path);

// A face, a size in points and a colour: everything a text needs to be measured and painted.
struct TextStyle {
    FontFace face;
    qreal size = 10;
    QColor color = Qt::black;

    TextStyle withSize(qreal s) const
    {
        TextStyle t = *this;
        t.size = s;
        return t;
    }
    TextStyle withColor(const QColor& c) const
    {
        TextStyle t = *this;
        t.color = c;
        return t;
    }
    TextStyle withFace(const FontFace& f) const
    {
        TextStyle t = *this;
        t.face = f;
        return t;
    }
};

} // namespace pdf
