// The file chooser of mode 2058: hands the chosen path back to the middleware in a file.
#pragma once

namespace tokenprompt {

// Asks for a file to open, starting in $HOME. On a choice writes its path as UTF-8 to the result file (or
// to the middleware's answer descriptor, when it passed one) and returns 0; on cancel leaves the result
// file alone and returns -1. When the path cannot be written, prints one line on standard error and
// returns -1 as well.
int runFileChooser();

} // namespace tokenprompt
