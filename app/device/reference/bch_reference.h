// Straightforward BCH sector decoder: nibble-table syndromes, the table form
// of Berlekamp's iteration and an unrolled search over every bit position.
// Kept as the oracle for the fast decoder's tests and as the baseline of its
// benchmarks; not linked into the application.
#pragma once

#include <cstdint>

namespace qirano::bch_reference {

// Same contract as qirano::DecodeSector: 525-byte codeword (13 parity bytes,
// then 512 data bytes), corrected in place. Returns 0 (no error), 1
// (corrected) or -1 (uncorrectable, buffer unchanged). Thread-safe.
int DecodeSector(uint8_t* codeword);

}  // namespace qirano::bch_reference
