// Draws the dashboard's icon and logo: a violet shield with a bold "K" and a
// gold crown, in the dashboard's palette. Writes assets/icon.ico (256, 48,
// 32 and 16 pixels) and assets/panel_logo.png (56 pixels) into the folder
// given as its argument. Run once; the images are committed.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

QImage draw(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 100.0, size / 100.0);

    // The shield.
    QPainterPath shield;
    shield.moveTo(50, 4);
    shield.cubicTo(66, 12, 80, 14, 92, 14);
    shield.cubicTo(92, 56, 78, 82, 50, 96);
    shield.cubicTo(22, 82, 8, 56, 8, 14);
    shield.cubicTo(20, 14, 34, 12, 50, 4);
    QLinearGradient fill(0, 0, 0, 100);
    fill.setColorAt(0, QColor("#8a5cff"));
    fill.setColorAt(1, QColor("#3b1c9c"));
    p.setPen(QPen(QColor("#ece9ff"), 4));
    p.setBrush(fill);
    p.drawPath(shield);

    // The crown.
    QPainterPath crown;
    crown.moveTo(34, 30);
    crown.lineTo(38, 18);
    crown.lineTo(44, 25);
    crown.lineTo(50, 14);
    crown.lineTo(56, 25);
    crown.lineTo(62, 18);
    crown.lineTo(66, 30);
    crown.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#e0a63b"));
    p.drawPath(crown);

    // The "K", drawn as strokes so it needs no font.
    QPen k(QColor("#ffffff"), 11, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(k);
    p.drawLine(QPointF(37, 38), QPointF(37, 80));
    p.drawLine(QPointF(41, 61), QPointF(64, 38));
    p.drawLine(QPointF(45, 57), QPointF(65, 80));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: draw_assets <assets folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!draw(56).save(dir + "/panel_logo.png")) return 1;
    // An icon file holding one PNG image per size (Qt's own ICO writer keeps
    // only one image).
    const int sizes[] = {256, 48, 32, 16};
    QList<QByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!draw(size).save(&buffer, "PNG")) return 1;
        images.push_back(png);
    }
    QByteArray ico;
    auto u16 = [&ico](int v) { ico.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](qint64 v) { u16(int(v & 0xffff)); u16(int((v >> 16) & 0xffff)); };
    u16(0);  // reserved
    u16(1);  // an icon
    u16(int(images.size()));
    qint64 offset = 6 + 16 * images.size();
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        ico.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size));  // 0 means 256
        ico.append(char(0)).append(char(0));  // no palette, reserved
        u16(1);                               // colour planes
        u16(32);                              // bits per pixel
        u32(images[i].size());
        u32(offset);
        offset += images[i].size();
    }
    for (const QByteArray& png : images) ico.append(png);
    QFile out(dir + "/icon.ico");
    return out.open(QIODevice::WriteOnly) && out.write(ico) == ico.size() ? 0 : 1;
}
