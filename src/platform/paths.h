// Fixed paths through which tokenprompt and the token middleware meet.
#pragma once

namespace tokenprompt::paths {

// Close channel of the status views; a PIN dialog's reply channel adds "_<request id>".
inline constexpr char kChannel[] = "/tmp/Q5200MERAN";
// Where the file chooser leaves the chosen path.
inline constexpr char kChooseFileResult[] = "/tmp/.qz_chooseFile";
// The transaction the token is about to sign, one field per line.
inline constexpr char kTransactionFile[] = "/tmp/keyInfo";
// Optional text of the press-OK-on-token prompt, consumed when read.
inline constexpr char kPromptFile[] = "/tmp/keyInfo.txt";
// Installed text that replaces the note of the transaction view.
inline constexpr char kWarningFile[] = "/opt/norvik/QZ_TAVB/warningMsg.txt";

} // namespace tokenprompt::paths
