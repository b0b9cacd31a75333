// Placeholder until the control sequences are written.
#include "layout/control_sequences.h"

std::vector<std::string> setup_sequences(const PrintSettings&, const PageGeometry&) { return {}; }
std::string tab_stop_sequence(const PrintSettings&, const PageGeometry&) { return {}; }
std::string page_title_format(const PrintSettings&) { return {}; }
std::string pitch_code(int16_t) { return {}; }
