/*
 * Filters PNG rows and scores the five filters to choose one, with a scalar path and, where SSE2
 * is compiled in, a sixteen-byte path. best_filter and apply_filter each split a row in three
 * parts. The first bpp bytes have no left neighbour and go through the scalar loops. Whole blocks
 * of sixteen then go through the SSE2 code, and the shorter tail goes back to the scalar loops.
 * Both paths compute the same predictors and magnitudes, so a byte scores and filters alike on
 * either path.
 */
#include "image/png_filter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessary::image::png_filter {
namespace {

// Equals the absolute value of x read as a signed byte: 0 scores 0, 1 and 255 score 1, 128 scores
// 128.
inline std::uint32_t magnitude(std::uint8_t x) { return 128 - std::uint32_t(std::abs(int(x) - 128)); }

inline std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // The <= comparisons settle ties in favour of a, then b; paeth16 keeps this order.
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

// What each filter subtracts from byte i: its left neighbour a, the byte above b and the one above the
// left neighbour c, 0 left of the first pixel.
struct Neighbours {
  std::uint8_t a, b, c;
};
inline Neighbours neighbours(const std::uint8_t* row, const std::uint8_t* prev, std::size_t i, unsigned bpp) {
  return {i >= bpp ? row[i - bpp] : std::uint8_t(0), prev[i], i >= bpp ? prev[i - bpp] : std::uint8_t(0)};
}

inline std::uint8_t predictor(unsigned filter, Neighbours n) {
  switch (filter) {
    case 1:
      return n.a;
    case 2:
      return n.b;
    case 3:
      // a + b is an int here, so it cannot wrap: a = b = 255 gives 255.
      return std::uint8_t((n.a + n.b) / 2);
    case 4:
      return paeth(n.a, n.b, n.c);
    default:
      return 0;
  }
}

// Adds to each score[f] the magnitudes of bytes from..to filtered with f, so callers can run it
// over disjoint ranges into one zeroed array.
void score_bytes(const std::uint8_t* row, const std::uint8_t* prev, std::size_t from, std::size_t to, unsigned bpp,
                 std::uint64_t score[5]) {
  for (std::size_t i = from; i < to; ++i) {
    const Neighbours nb = neighbours(row, prev, i, bpp);
    for (unsigned f = 0; f < 5; ++f) score[f] += magnitude(std::uint8_t(row[i] - predictor(f, nb)));
  }
}

void filter_bytes(unsigned filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t from, std::size_t to,
                  unsigned bpp, std::uint8_t* out) {
  for (std::size_t i = from; i < to; ++i)
    out[i] = std::uint8_t(row[i] - predictor(filter, neighbours(row, prev, i, bpp)));
}

#if defined(__SSE2__)
// Sixteen bytes at a time from byte i >= bpp on; the scalar code above does the first pixel and the rest.
struct Block {
  __m128i x, a, b, c;
};
// Needs i >= bpp, because it reads bpp bytes before i in both rows, and sixteen readable bytes
// from i.
inline Block load_block(const std::uint8_t* row, const std::uint8_t* prev, std::size_t i, unsigned bpp) {
  const auto load = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  return {load(row + i), load(row + i - bpp), load(prev + i), load(prev + i - bpp)};
}

inline __m128i floor_average(__m128i a, __m128i b) {
  // _mm_avg_epu8 rounds halves up; subtracting the low bit of a xor b gives the floor that
  // predictor() uses: a = 3, b = 4 gives 4 - 1 = 3.
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Lanes hold differences within -510..510, so the negation never overflows 16 bits.
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The Paeth predictor of eight bytes held in 16-bit lanes: |p - a| = |b - c|, |p - b| = |a - c| and
// |p - c| = |(b - c) + (a - c)|.
inline __m128i paeth16(__m128i a, __m128i b, __m128i c) {
  const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
  const __m128i pc = abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
  // not_a negates the scalar test pa <= pb && pa <= pc, and take_c negates pb <= pc, so ties pick
  // the same byte as paeth().
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  const __m128i take_c = _mm_cmpgt_epi16(pb, pc);
  const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_c, c), _mm_andnot_si128(take_c, b));
  return _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
}

inline __m128i paeth_predictor(const Block& k) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = paeth16(_mm_unpacklo_epi8(k.a, zero), _mm_unpacklo_epi8(k.b, zero), _mm_unpacklo_epi8(k.c, zero));
  const __m128i hi = paeth16(_mm_unpackhi_epi8(k.a, zero), _mm_unpackhi_epi8(k.b, zero), _mm_unpackhi_epi8(k.c, zero));
  // Every lane is one of a, b, c, all below 256, so the saturating pack loses nothing.
  return _mm_packus_epi16(lo, hi);
}

// 128 - |x - 128| of every byte, summed into the two 64-bit halves.
inline __m128i magnitude_sums(__m128i x) {
  const __m128i zero = _mm_setzero_si128();
  // min(x, 256 - x) equals 128 - |x - 128| for every byte (x = 255 gives min(255, 1) = 1); the sum
  // of absolute differences against zero adds the eight bytes of each half.
  return _mm_sad_epu8(_mm_min_epu8(x, _mm_sub_epi8(zero, x)), zero);
}

// Scores whole blocks from byte `from` (at least bpp) on; gives the end reached.
std::size_t score_blocks(const std::uint8_t* row, const std::uint8_t* prev, std::size_t from, std::size_t n,
                         unsigned bpp, std::uint64_t score[5]) {
  __m128i sum[5];
  for (auto& s : sum) s = _mm_setzero_si128();
  std::size_t i = from;
  // Stops while fewer than sixteen bytes remain, so no load passes byte n - 1; the caller scores
  // the tail.
  for (; i + 16 <= n; i += 16) {
    const Block k = load_block(row, prev, i, bpp);
    sum[0] = _mm_add_epi64(sum[0], magnitude_sums(k.x));
    sum[1] = _mm_add_epi64(sum[1], magnitude_sums(_mm_sub_epi8(k.x, k.a)));
    sum[2] = _mm_add_epi64(sum[2], magnitude_sums(_mm_sub_epi8(k.x, k.b)));
    sum[3] = _mm_add_epi64(sum[3], magnitude_sums(_mm_sub_epi8(k.x, floor_average(k.a, k.b))));
    sum[4] = _mm_add_epi64(sum[4], magnitude_sums(_mm_sub_epi8(k.x, paeth_predictor(k))));
  }
  for (int f = 0; f < 5; ++f) {
    alignas(16) std::uint64_t halves[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(halves), sum[f]);
    score[f] += halves[0] + halves[1];
  }
  return i;
}

std::size_t filter_blocks(unsigned filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t from,
                          std::size_t n, unsigned bpp, std::uint8_t* out) {
  std::size_t i = from;
  for (; i + 16 <= n; i += 16) {
    const Block k = load_block(row, prev, i, bpp);
    // Any filter other than 1 to 3 takes Paeth here; apply_filter calls this only with 1 to 4.
    const __m128i predicted = filter == 1   ? k.a
                              : filter == 2 ? k.b
                              : filter == 3 ? floor_average(k.a, k.b)
                                            : paeth_predictor(k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(k.x, predicted));
  }
  return i;
}
#endif

}  // namespace

unsigned best_filter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp) {
  // The cap keeps the highest possible score below the starting best_score: 16777215 bytes of 128
  // give 2147483520 < 2147483647, so filter 0 always takes the lead first.
  if (n > MAX_SCORED_ROW_BYTES) return 0;
  std::uint64_t score[5] = {0, 0, 0, 0, 0};
  // These bytes go through the scalar loop because the block loads need i >= bpp; when n < bpp
  // they are the whole row.
  std::size_t done = n < bpp ? n : bpp;
  score_bytes(row, prev, 0, done, bpp, score);
#if defined(__SSE2__)
  done = score_blocks(row, prev, done, n, bpp, score);
#endif
  score_bytes(row, prev, done, n, bpp, score);
  unsigned best = 0;
  std::uint64_t best_score = 0x7FFFFFFF;
  for (unsigned f = 0; f < 5; ++f) {
    // The strict < keeps the earliest filter of a tie.
    if (score[f] < best_score) {
      best_score = score[f];
      best = f;
    }
  }
  return best;
}

void apply_filter(unsigned filter, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                  std::uint8_t* out) {
  // A value above 4 writes the row unfiltered, the same bytes as None.
  if (filter == 0 || filter > 4) {
    std::memcpy(out, row, n);
    return;
  }
  std::size_t done = n < bpp ? n : bpp;
  filter_bytes(filter, row, prev, 0, done, bpp, out);
#if defined(__SSE2__)
  done = filter_blocks(filter, row, prev, done, n, bpp, out);
#endif
  filter_bytes(filter, row, prev, done, n, bpp, out);
}

}  // namespace tessary::image::png_filter
