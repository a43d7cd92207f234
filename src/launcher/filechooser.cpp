// The file chooser of mode 2058: hands the chosen path back to the middleware in a file.
#include "launcher/filechooser.h"

#include "multilang/wxmultilang.h"
#include "platform/paths.h"
#include "platform/safefile.h"

#include <QFileDialog>

namespace tokenprompt {

int runFileChooser()
{
    const QString caption = QString::fromUtf8(__(31010, "Choose File").c_str());
    const QString startDir = QString::fromLocal8Bit(qgetenv("HOME"));
    const QString path =
        QFileDialog::getOpenFileName(nullptr, caption, startDir, QStringLiteral("Allfile(*.*);;txt(*.txt)"));
    if (path.isEmpty())
        return -1;

    // A failure to write is not reported: the middleware then finds no new result.
    const QByteArray bytes = path.toUtf8();
    replaceFileAtomically(paths::kChooseFileResult, bytes.constData(),
                          static_cast<std::size_t>(bytes.size()));
    return 0;
}

} // namespace tokenprompt
