// Derives the token pictures that the views show from the full drawing, so that the views need not
// scale it at start-up:
//   derive_token SRC.png OUT.png WIDTH HEIGHT
// scales SRC to WIDTH x HEIGHT as QLabel's scaledContents does (premultiplied, smooth) and lays it on
// white, the press-OK prompt's background: an opaque picture with the pixels that prompt showed.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5) {
        (void)std::fprintf(stderr, "usage: derive_token SRC.png OUT.png WIDTH HEIGHT\n");
        return 2;
    }
    QImage source = QImage(args.at(1)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source.isNull())
        return 1;
    // Pixels to pixels: Qt reads a ratio of 2 from an "@2x" name, which would halve the drawing.
    source.setDevicePixelRatio(1.0);
    const QSize size(args.at(3).toInt(), args.at(4).toInt());
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    painter.end();
    return out.save(args.at(2), "PNG") ? 0 : 1;
}
