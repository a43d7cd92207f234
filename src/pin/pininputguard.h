// Keeps input methods away from a PIN field: a PIN is sensitive hidden text, typed by direct key presses.
#pragma once

class QLineEdit;

namespace tokenprompt {

// Switches input methods off for the field, whatever the windowing system's input method protocol:
// every input method query is answered "not enabled" (so no input method, nor a compositor's text-input
// protocol, is activated or told the field's text), and requests for an on-screen keyboard and input
// method text are dropped. The guard lives as long as the field.
void guardPinField(QLineEdit* field);

} // namespace tokenprompt
