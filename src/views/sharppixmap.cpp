// Compiled-in images that stay sharp on screens with more than one device pixel per logical pixel.
#include "views/sharppixmap.h"

#include <QImageReader>

namespace tokenprompt {

namespace {

// The compiled-in images are all PNG: naming the format spares the reader probing the file.
QPixmap readPng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace

QPixmap sharpPixmap(const QString& path, qreal devicePixelRatio)
{
    if (devicePixelRatio > 1.0) {
        const auto dot = path.lastIndexOf(QLatin1Char('.'));
        QString doubled = path;
        doubled.insert(dot < 0 ? path.size() : dot, QLatin1String("@2x"));
        QPixmap pixmap = readPng(doubled);
        if (!pixmap.isNull())
            return pixmap;
    }
    return readPng(path);
}

} // namespace tokenprompt
