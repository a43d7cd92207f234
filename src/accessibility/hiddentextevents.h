// Keeps what is typed into hidden-text fields (PIN fields) off the accessibility bus.
#pragma once

namespace tokenprompt {

// From now on, text-change events of every line edit whose echo mode hides its text carry the mask
// characters the field shows instead of the typed ones; positions and lengths stay, so assistive
// technology still hears how many characters there are. Qt answers text queries of such fields with
// the masks already, but its events carry the real text. Installs itself once; later calls do nothing.
void maskHiddenTextEvents();

} // namespace tokenprompt
