// Sixteen bytes at a time: which of them are printable ASCII (32 to 126), for
// the CSV reader's and writer's runs of plain text, where the processor has
// SSE2.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace regform {

// A byte of all ones where `bytes` holds 32..126, zero elsewhere: those bytes,
// less 32 and taken as signed once 128 is added, lie in -128..-34, below -33.
inline __m128i PrintableAsciiBytes(__m128i bytes) {
  const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 0x20));
  const __m128i bound = _mm_set1_epi8(static_cast<char>(-128 + 0x5F));
  return _mm_cmplt_epi8(_mm_add_epi8(bytes, shift), bound);
}

}  // namespace regform
#endif
