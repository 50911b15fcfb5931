#pragma once
// Symbols that the slfunc library exports (everything else stays hidden).
#define SONOLITH_EXPORT __attribute__((visibility("default")))
