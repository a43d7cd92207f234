// Compiled-in images that stay sharp on screens with more than one device pixel per logical pixel.
#pragma once

#include <QPixmap>
#include <QString>

namespace tokenprompt {

// The PNG image at path ("name.png"), or its drawing at twice the size ("name@2x.png") when the screen has
// more than one device pixel per logical pixel and that drawing exists. Either way the pixmap has the
// logical size of the plain image: Qt reads the ratio 2 from the "@2x" in the file name.
QPixmap sharpPixmap(const QString& path, qreal devicePixelRatio);

} // namespace tokenprompt
