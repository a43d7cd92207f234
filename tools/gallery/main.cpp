// Renders every window with the Chinese and the English catalogue to PNG files, for the README.
//   tokenprompt-gallery OUTPUT_DIR CATALOGUE_DIR
// Writes OUTPUT_DIR/zh/<window>.png and OUTPUT_DIR/en/<window>.png; run with QT_QPA_PLATFORM=offscreen.
// Uses the fixed /tmp paths of the status views, like the program itself.
#include "platform/qtcompat.h"
#include "windowset.h"

#include <QApplication>
#include <QDialog>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(res);
    if (argc != 3) {
        (void)std::fprintf(stderr, "usage: %s OUTPUT_DIR CATALOGUE_DIR\n", argv[0]);
        return 2;
    }
    tokenprompt::useUtf8ForLocale();
    const QString catalogueDir = QString::fromLocal8Bit(argv[2]);

    int failures = 0;
    for (const auto& [language, codePage] : {std::pair{"zh", 2052ul}, std::pair{"en", 1033ul}}) {
        const QDir out(QDir(QString::fromLocal8Bit(argv[1])).filePath(QLatin1String(language)));
        if (!QDir().mkpath(out.path()) || !gallery::useCatalogue(catalogueDir, codePage) ||
            !gallery::writeSampleTransaction(codePage)) {
            (void)std::fprintf(stderr, "cannot prepare %s\n", language);
            return 1;
        }
        for (const gallery::Scene& scene : gallery::scenes()) {
            const QString file = out.filePath(scene.name + QStringLiteral(".png"));
            const std::unique_ptr<QDialog> window = scene.build();
            if (!gallery::render(*window, scene.noticeOnTop).save(file)) {
                (void)std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                ++failures;
            }
        }
        gallery::removeFixedFiles();
    }
    return failures == 0 ? 0 : 1;
}
