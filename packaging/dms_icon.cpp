// Build-time helper: the application icon in one hicolor size, made from the logo. The logo's
// transparent border is trimmed and the rest centred on a square, so the heart and the letters
// fill the icon instead of a 640 x 480 canvas.
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: dms-icon LOGO.png SIZE OUT.png\n");
        return 2;
    }
    const QImage logo = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
    const int size = QByteArray(argv[2]).toInt();
    if (logo.isNull() || size < 1) {
        std::fprintf(stderr, "dms-icon: cannot read %s or bad size %s\n", argv[1], argv[2]);
        return 1;
    }
    QRect used;
    for (int y = 0; y < logo.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(logo.constScanLine(y));
        for (int x = 0; x < logo.width(); ++x) {
            if (qAlpha(line[x]) != 0)
                used |= QRect(x, y, 1, 1);
        }
    }
    if (used.isEmpty())
        used = logo.rect();
    const QImage content = logo.copy(used);
    const int side = std::max(content.width(), content.height());
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    {
        QPainter painter(&square);
        painter.drawImage((side - content.width()) / 2, (side - content.height()) / 2, content);
    }
    const QImage icon = square.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!icon.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "dms-icon: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
