#pragma once
// The stages of the fast k-means reduction, shared by its files and used by nothing else:
//   vector_level.cpp        the instruction sets one reduction uses
//   kmeans_color_table.cpp  the distinct colours in box order and each point's colour id
//   kmeans_nearest.cpp      the nearest centroid of each distinct colour, pruned box by box
//   kmeans_lane_sums.cpp    point-order sums: several centroids at once, a vector lane each, or any
//                           number of them in one walk
//   kmeans_seeding.cpp      the seeded choice of the first centroids
//   kmeans.cpp              the main loop and the mapping of the pixels onto the centroids
//
// The fast form gives exactly the images of the plain form in reference.cpp, at every instruction-set
// level:
// - equal colours always find the same nearest centroid, so the nearest-centroid searches run once per
//   distinct colour, and only over the centroids that can be nearest for some colour of a small box of
//   the colour cube (the others are provably farther, even after single-precision rounding);
// - a single-precision running sum of integers is exact while it stays within 2^24, so such sums are
//   taken in integers from the distinct colours; every other sum is still added point by point in row
//   order: with few centroids all of them at once in the lanes of vector registers, with more only the
//   large ones, in the lanes when one pass holds them, else in one walk over the points that adds each
//   point to its own centroid's sums;
// - each vector lane performs exactly the scalar operations, in the same order.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dot_smither/big_buffer.h"
#include "dot_smither/engine.h"

namespace tessary::dot_smither::kmeans {

// --- instruction sets -------------------------------------------------------------------------------

// The instruction sets one reduction uses, chosen once at its start.
struct VectorSets {
  bool popcnt, avx2, avx512;
};

VectorSets usable_vector_sets();

// --- arithmetic shared by the stages ----------------------------------------------------------------

inline float squared_distance(float ar, float ag, float ab, float br, float bg, float bb) {
  const float dr = ar - br, dg = ag - bg, db = ab - bb;
  float d = dr * dr + dg * dg;
  d = d + db * db;
  return d;
}

// Byte values as exact single-precision reals.
struct ByteFloats {
  float v[256];
  constexpr ByteFloats() : v() {
    for (int i = 0; i < 256; ++i) v[i] = float(i);
  }
};
inline constexpr ByteFloats BYTE_FLOAT;

// --- colour table -----------------------------------------------------------------------------------

// Colour key that orders the cube box by box: the top 3 bits of each channel pick one of 512 coarse
// boxes (32 values a side), the next bit one of 8 middle boxes inside it (16 a side), the next bit one of
// 8 fine boxes inside that (8 a side), the low 3 bits the colour inside the fine box.
inline uint32_t box_key(uint32_t r, uint32_t g, uint32_t b) {
  return (r >> 5) << 21 | (g >> 5) << 18 | (b >> 5) << 15 | ((r >> 4) & 1) << 14 | ((g >> 4) & 1) << 13 |
         ((b >> 4) & 1) << 12 | ((r >> 3) & 1) << 11 | ((g >> 3) & 1) << 10 | ((b >> 3) & 1) << 9 | (r & 7) << 6 |
         (g & 7) << 3 | (b & 7);
}
inline uint32_t key_r(uint32_t k) {
  return ((k >> 21) & 7) << 5 | ((k >> 14) & 1) << 4 | ((k >> 11) & 1) << 3 | ((k >> 6) & 7);
}
inline uint32_t key_g(uint32_t k) {
  return ((k >> 18) & 7) << 5 | ((k >> 13) & 1) << 4 | ((k >> 10) & 1) << 3 | ((k >> 3) & 7);
}
inline uint32_t key_b(uint32_t k) {
  return ((k >> 15) & 7) << 5 | ((k >> 12) & 1) << 4 | ((k >> 9) & 1) << 3 | (k & 7);
}
constexpr uint32_t KEY_SPACE = 1u << 24;
constexpr unsigned FINE_SHIFT = 9, MID_SHIFT = 12, COARSE_SHIFT = 15;
constexpr uint32_t FINE_BOXES = KEY_SPACE >> FINE_SHIFT;

// A pixel's four bytes read as one word; only the low three bytes are used.
typedef uint32_t __attribute__((may_alias)) PackedRgb;
// Centroids summed in one pass of lane sums. With more centroids than this the colour table also
// keeps multiplicities and colours by id, for the sums taken from the distinct colours.
constexpr int MAX_LANE_SLOTS = 32;

// The distinct opaque colours of an image, in box-key order (a colour's id is its position in that
// order), and per point (opaque pixel in row order) its colour and colour id.
struct ColorTable {
  BigVector<uint32_t> box_key;       // by colour id
  BigVector<uint32_t> multiplicity;  // by colour id: number of points of that colour
  BigVector<uint32_t> id_rgb;        // by colour id: red | green << 8 | blue << 16
  std::vector<uint32_t> fine_start;  // FINE_BOXES + 1 offsets into the ids
  BigVector<uint32_t> point_color;   // per point: colour id
  BigVector<uint32_t> point_rgb;     // per point: red | green << 8 | blue << 16, unless all are opaque
  const PackedRgb* rgb = nullptr;    // per point: red | green << 8 | blue << 16 (| anything << 24)
  size_t size() const { return box_key.size(); }
};

// Multiplicities and colours by id are filled only when some centroids do not get a lane of their own.
ColorTable build_color_table(const RgbaImage& image, uint64_t color_count, const VectorSets& sets);

// --- nearest-centroid search ------------------------------------------------------------------------

struct Centroids {
  std::vector<float> r, g, b;
  size_t size() const { return r.size(); }
};

// best[u] = index of the nearest centroid of distinct colour u, the lowest index among equals.
template <class Idx>
void assign_nearest(const ColorTable& t, const Centroids& c, BigVector<Idx>& best, bool avx2);

// --- lane sums --------------------------------------------------------------------------------------

// Lane totals of one pass, by slot.
struct LaneTotals {
  float r[MAX_LANE_SLOTS], g[MAX_LANE_SLOTS], b[MAX_LANE_SLOTS];
  uint64_t n[MAX_LANE_SLOTS];
};

// The lane sums with the widest vector instructions allowed: 16, 8 or 4 lanes a register.
template <class Idx>
class LaneSums {
 public:
  LaneSums(const ColorTable& t, uint64_t k, const VectorSets& sets)
      : t_(t),
        sets_(sets),
        width_(sets.avx512 ? 16
               : sets.avx2 ? 8
                           : 4),
        slot_(k) {}

  // Point-order running sums and counts of the centroids ids[0 .. count), count <= MAX_LANE_SLOTS, for
  // the nearest centroid `best` of each colour id: slot s of `out` belongs to centroid ids[s].
  void run(const Idx* best, const uint64_t* ids, size_t count, LaneTotals& out);

 private:
  const ColorTable& t_;
  VectorSets sets_;
  int width_;
  std::vector<int32_t> slot_;  // per centroid: its lane slot, or the zero slot
};

// Point-order running sums of the centroids marked in `walked` (by centroid), all in one walk over the
// points: each point adds its colour to its own centroid's sums, one single-precision add per channel,
// in point order. The sums of the other centroids are left as they are.
template <class Idx>
void walk_sums(const ColorTable& t, const Idx* best, const std::vector<uint8_t>& walked, float* sr, float* sg,
               float* sb);

// --- seeding ----------------------------------------------------------------------------------------

// The first k centroids: a point drawn uniformly, then each further one drawn with its squared distance
// to the nearest centroid so far as weight (uniformly again once every distance is 0).
Centroids seed_centroids(const ColorTable& t, uint64_t k, uint64_t seed, const VectorSets& sets);

}  // namespace tessary::dot_smither::kmeans
