// Draws the dialog's pictures (application icons, browse-button icons and the
// banner) into PNG files at build time, so the repository holds no binary
// artwork. Usage: draw_images OUTPUT_FOLDER
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <cstdio>

namespace {

QImage NewImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A framed landscape (sky, hill, sun) in a 32-unit square, scaled to the size.
void DrawPhoto(QPainter& p, const QRectF& frame) {
    p.setPen(QPen(QColor(60, 60, 70), 1.2));
    p.setBrush(Qt::white);
    p.drawRect(frame);
    const QRectF inner = frame.adjusted(2, 2, -2, -2);
    QLinearGradient sky(inner.topLeft(), inner.bottomLeft());
    sky.setColorAt(0, QColor(90, 160, 235));
    sky.setColorAt(1, QColor(190, 225, 255));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRect(inner);
    p.setBrush(QColor(255, 205, 40));
    const qreal sun = inner.height() * 0.28;
    p.drawEllipse(QPointF(inner.right() - sun, inner.top() + sun), sun * 0.7, sun * 0.7);
    QPainterPath hill;
    hill.moveTo(inner.bottomLeft());
    hill.lineTo(inner.left(), inner.top() + inner.height() * 0.65);
    hill.quadTo(inner.left() + inner.width() * 0.35, inner.top() + inner.height() * 0.25,
                inner.left() + inner.width() * 0.7, inner.top() + inner.height() * 0.7);
    hill.lineTo(inner.right(), inner.top() + inner.height() * 0.6);
    hill.lineTo(inner.bottomRight());
    hill.closeSubpath();
    p.setBrush(QColor(60, 150, 60));
    p.drawPath(hill);
}

// A bent arrow from the upper left to the lower right: "becomes".
void DrawArrow(QPainter& p, const QPointF& from, const QPointF& to, qreal width,
               const QColor& colour) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF tip = to;
    const QPointF dir = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
    const QPointF normal(-dir.y(), dir.x());
    p.drawLine(from, tip - dir * width * 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF{tip, tip - dir * width * 3 + normal * width * 1.8,
                            tip - dir * width * 3 - normal * width * 1.8});
}

// The application: a large picture with a small copy of it and an arrow between.
QImage AppIcon(int size) {
    QImage image = NewImage(size, size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    DrawPhoto(p, QRectF(1.5, 1.5, 21, 17));
    DrawPhoto(p, QRectF(18.5, 19.5, 12, 10));
    DrawArrow(p, QPointF(8, 23), QPointF(16, 27), 2.2, QColor(200, 40, 40));
    return image;
}

// The small window icon: the picture alone, which stays legible at 16 pixels.
QImage SmallIcon() {
    QImage image = NewImage(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawPhoto(p, QRectF(0.5, 2.5, 15, 11));
    return image;
}

// A folder; `mark` draws a badge for the result folder.
QImage FolderIcon(bool mark) {
    QImage image = NewImage(16, 16);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(230, 185, 60));
    p.drawPolygon(QPolygonF{{1.5, 3.5}, {6.5, 3.5}, {8, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}});
    p.setBrush(QColor(250, 215, 100));
    p.drawPolygon(QPolygonF{{1.5, 13.5}, {3.5, 7.5}, {15.5, 7.5}, {14.5, 13.5}});
    if (mark) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 150, 60));
        p.drawEllipse(QPointF(11.5, 11.5), 4, 4);
        p.setPen(QPen(Qt::white, 1.4));
        p.drawLine(QPointF(9.5, 11.5), QPointF(13.5, 11.5));
        p.drawLine(QPointF(11.5, 9.5), QPointF(13.5, 11.5));
        p.drawLine(QPointF(11.5, 13.5), QPointF(13.5, 11.5));
    }
    return image;
}

// 335 x 55, opaque: a row of pictures turning into smaller ones, and the name.
QImage Banner() {
    QImage image(335, 55, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 335, 55);
    back.setColorAt(0, QColor(28, 60, 120));
    back.setColorAt(1, QColor(70, 130, 200));
    p.fillRect(image.rect(), back);
    DrawPhoto(p, QRectF(10, 9, 44, 36));
    DrawArrow(p, QPointF(60, 27), QPointF(82, 27), 3, QColor(255, 210, 60));
    DrawPhoto(p, QRectF(88, 16, 26, 21));
    const QRect textArea(126, 0, 203, 55);
    const QString name = "Image converter";
    QFont font;
    font.setBold(true);
    for (int size = 24; size > 8; --size) {  // the largest that fits this machine's font
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(name) <= textArea.width()) {
            break;
        }
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, name);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_images OUTPUT_FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");  // text needs fonts, not a display
    QGuiApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const struct {
        const char* name;
        QImage image;
    } files[] = {
        {"icon128-16.png", AppIcon(16)},   {"icon128-32.png", AppIcon(32)},
        {"icon128-64.png", AppIcon(64)},   {"icon128-128.png", AppIcon(128)},
        {"icon134.png", SmallIcon()},      {"icon136.png", FolderIcon(false)},
        {"icon137.png", FolderIcon(true)}, {"bitmap132.png", Banner()},
    };
    for (const auto& file : files) {
        if (!file.image.save(out.filePath(file.name))) {
            std::fprintf(stderr, "draw_images: cannot write %s\n", file.name);
            return 1;
        }
    }
    return 0;
}
