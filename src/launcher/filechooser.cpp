// The file chooser of mode 2058: hands the chosen path back to the middleware in a file.
#include "launcher/filechooser.h"

#include "channel/privatechannel.h"
#include "multilang/qtcatalogue.h"
#include "platform/paths.h"
#include "platform/safefile.h"

#include <QFileDialog>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tokenprompt {

int runFileChooser()
{
    const QString caption = tokenprompt::catalogueText(31010, "Choose File");
    const QString startDir = QString::fromLocal8Bit(qgetenv("HOME"));
    const QString path =
        QFileDialog::getOpenFileName(nullptr, caption, startDir, QStringLiteral("Allfile(*.*);;txt(*.txt)"));
    if (path.isEmpty())
        return -1;

    const QByteArray bytes = path.toUtf8();
    if (const int answerFd = privateChannel().answerFd; answerFd >= 0) {
        // The middleware's answer descriptor takes the place of the result file.
        const bool written = writeWhole(answerFd, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (!written)
            (void)std::fprintf(stderr, "tokenprompt: cannot write the chosen path to %s: %s\n",
                               kAnswerFdVariable, std::strerror(errno));
        ::close(answerFd);
        return written ? 0 : -1;
    }

    // Status 0 promises that the result file holds this path: anything else there (an older
    // choice, another account's file) must not pass for the user's choice.
    if (!replaceFileAtomically(paths::kChooseFileResult, bytes.constData(),
                               static_cast<std::size_t>(bytes.size()))) {
        // A diagnostic that cannot be written leaves nothing else to do; the status says it all.
        (void)std::fprintf(stderr, "tokenprompt: cannot write the chosen path to %s: %s\n",
                           paths::kChooseFileResult, std::strerror(errno));
        return -1;
    }
    return 0;
}

} // namespace tokenprompt
