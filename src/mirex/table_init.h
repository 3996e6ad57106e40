#pragma once

// Builds every table of the library once: the register, width, flags and pattern tables. Safe to call from any
// number of threads; later callers wait until the first has finished, and a call that failed is repeated by the
// next one.
void mirex_tables_init();

// The encoder's own tables (pattern functions and operand orders), and the common ones if still pending.
void mirex_encoder_tables_init();
