// Every window of tokenprompt in its main states, built as the launcher builds it, for the gallery
// and the text-fit test.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QDialog;
class QWidget;

namespace gallery {

struct Scene
{
    QString name;                                    // file-name stem, e.g. "notice-2001"
    std::function<std::unique_ptr<QDialog>()> build; // the window in its state, not yet shown
    unsigned noticeOnTop = 0;                        // a notice code shown over the window, 0 for none
};

// The windows: each PIN dialog empty, weak, medium, strong and with a notice; every notice code;
// the three status views (the transaction view with the sample of writeSampleTransaction).
std::vector<Scene> scenes();

// Configures the catalogue as the launcher does, from directory dir and the given code page.
// False when the catalogue file does not load.
bool useCatalogue(const QString& dir, unsigned long codePage);

// A sample transaction at the fixed transaction-file path, in the language of the code page.
bool writeSampleTransaction(unsigned long codePage);
// Removes what the status views and the sample leave at the fixed /tmp paths.
void removeFixedFiles();

// Shows the window, lets its layout settle and returns it drawn, with notice noticeOnTop (unless 0)
// drawn over its centre.
QImage render(QDialog& window, unsigned noticeOnTop);

// The texts of window's visible widgets that do not fit their widget, one description each.
QStringList clippedTexts(const QWidget* window);

} // namespace gallery
