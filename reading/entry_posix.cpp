// SPDX-FileCopyrightText: 2026 the trevik authors
// SPDX-License-Identifier: MIT
#include "main.h"

int main(int argc, char **argv) { return reading_main(argc, argv); }
