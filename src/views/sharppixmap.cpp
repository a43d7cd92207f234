// Compiled-in images that stay sharp on screens with more than one device pixel per logical pixel.
#include "views/sharppixmap.h"

namespace tokenprompt {

QPixmap sharpPixmap(const QString& path, qreal devicePixelRatio)
{
    if (devicePixelRatio > 1.0) {
        const auto dot = path.lastIndexOf(QLatin1Char('.'));
        QString doubled = path;
        doubled.insert(dot < 0 ? path.size() : dot, QLatin1String("@2x"));
        QPixmap pixmap(doubled);
        if (!pixmap.isNull())
            return pixmap;
    }
    return QPixmap(path);
}

} // namespace tokenprompt
