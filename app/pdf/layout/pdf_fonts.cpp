#include "pdf/layout/pdf_fonts.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

namespace pdf {

QFont FontFace::font(qreal size) const
{
    QFont f;
    f.setFamilies({family});
    if (!styleName.isEmpty())
        f.setStyleName(styleName);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    f.setPointSizeF(size);
    // Unhinted metrics are the font's design metrics: what the PDF viewer will use too.
    f.setHintingPreference(QFont::PreferNoHinting);
    // Plain glyph advances, no ligatures: "fi" stays two letters that a reader can search for
    // and copy out of the PDF.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

FontFace loadFontFile(const QString& path)
{
    static QHash<QString, FontFace> loaded;
    const QString key = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo(key).isFile())
        throw PdfError(QStringLiteral("Font file not found: %1").arg(path));
    if (auto it = loaded.constFind(key); it != loaded.constEnd())
        return *it;

    const int id = QFontDatabase::addApplicationFont(key);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty())
        throw PdfError(QStringLiteral("Not a usable font file: %1").arg(path));

    // The raw font tells the exact style of this file, so the face can be asked for by name.
    QRawFont raw(key, 12);
    FontFace face;
    face.family = families.first();
    if (raw.isValid()) {
        face.styleName = raw.styleName();
        face.weight = raw.weight();
        face.italic = raw.style() != QFont::StyleNormal;
    }
    loaded.insert(key, face);
    return face;
}

} // namespace pdf
