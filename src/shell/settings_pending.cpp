// TEMPORARY stand-ins until settings_file.cpp exists. Whoever adds settings_file.cpp deletes
// this file (a "multiple definition" link error means it is still here).
#include "platform/files.h"
#include "shell/program.h"
#include "shell/settings_file.h"

namespace nimbrel {
bool SaveSettings(Program&) { return true; }
void applyRate(Program&, const std::string&) {}
void readSettings(Program&, TextInput&) {}
}  // namespace nimbrel
