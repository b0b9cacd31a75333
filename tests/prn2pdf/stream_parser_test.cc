#include "stream_parser.h"

#include <gtest/gtest.h>
