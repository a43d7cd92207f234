// Entry points of the language catalogue that the launcher and the dialogs call.
#pragma once

#include <string>

// Catalogue set-up, in this order, before any lookup: directory, file-name prefix, code page.
// Each text argument is cut at its first NUL byte.
void wx_ml_setPath(const std::string& directory);
void wx_ml_setPrefix(const std::string& prefix);
// Loads the catalogue file of the code page; true when a catalogue is loaded.
bool wx_ml_setCodePage(unsigned long codePage);

// The catalogue text for a numeric text id, or the default text (never null) when there is none.
// Never fails. The result is cut at its first NUL byte; texts are UTF-8.
std::string __(unsigned long id, const char* defaultText);
// The same, by key text.
std::string ___(const std::string& key, const char* defaultText);
