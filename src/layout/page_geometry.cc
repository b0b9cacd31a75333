// Placeholder until the layout is written.
#include "layout/page_geometry.h"

PageGeometry compute_layout(PrintSettings&) { return PageGeometry{}; }
