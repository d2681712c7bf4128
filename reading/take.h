// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
// Taking a reading: trevik --discover and trevik --self-test, each a child
// process under a time-out.
#ifndef TREVIK_READING_TAKE_H
#define TREVIK_READING_TAKE_H

#include <string>

#include "reading.h"

// Each command within `timeout` seconds of its own.
Reading take_reading(const std::string &trevik, double timeout);

// Both commands within `seconds` in all: the self-test has what discovery
// left of it, and is not started when nothing is left.
Reading take_reading_within(const std::string &trevik, double seconds);

#endif
