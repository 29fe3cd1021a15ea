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
// - the seeding's distances are integers, so the single-precision running sum of a seeding pass holds
//   integers too and rounds by a rule on integers (nearest multiple of its unit, ties to even); that
//   rule gives its exact bits from integer sums of a few points at a time, and the distances of points
//   that no new centroid can come nearer to are not looked at again;
// - each vector lane performs exactly the scalar operations, in the same order.

#include <bit>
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
  BigVector<uint32_t> id_rgb;        // by colour id: red | green << 8 | blue << 16
  BigVector<uint32_t> multiplicity;  // by colour id: number of points of that colour
  std::vector<uint32_t> fine_start;  // FINE_BOXES + 1 offsets into the ids
  BigVector<uint32_t> point_color;   // per point: colour id
  BigVector<uint32_t> point_rgb;     // per point: red | green << 8 | blue << 16, unless all are opaque
  const PackedRgb* rgb = nullptr;    // per point: red | green << 8 | blue << 16 (| anything << 24)
  size_t size() const { return id_rgb.size(); }
};

// Multiplicities by id are counted only when some centroids do not get a lane of their own.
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

// The seeding's distances are lowered, and their sums taken, SEED_GROUP points at a time; the running
// total moves on SEED_CHUNK points at a time.
constexpr size_t SEED_GROUP = 16, SEED_CHUNK = 64;

// What a run of integer distances, added one by one in single precision, adds to a running total that
// is an integer multiple of 2^shift and below 2^(24 + shift) (shift 0: below 2^24, where every add is
// exact; shift s > 0: at least 2^(23 + s), where each add rounds to the nearest multiple of 2^s, ties to
// an even multiple): units[p] times 2^shift, p being the parity of the total divided by 2^shift. This
// holds as long as the new total stays below 2^(24 + shift); beyond it the unit has doubled on the way.
struct ChunkSums {
  uint32_t units[2];
  int32_t shift;  // -1: not taken
};
// The sums of SEED_GROUP distances, and of SEED_CHUNK.
ChunkSums group_sums(const float* dist, int shift, bool avx2);
ChunkSums chunk_sums(const float* dist, int shift, bool avx2);

// The sums of run a followed by run b, both taken at the same unit.
inline ChunkSums then(const ChunkSums& a, const ChunkSums& b) {
  // After a, the total's parity in units has flipped where a added an odd number of them.
  return ChunkSums{{a.units[0] + b.units[a.units[0] & 1], a.units[1] + b.units[1 ^ (a.units[1] & 1)]}, a.shift};
}

// The sums of a chunk from those of its groups, in order.
inline ChunkSums chunk_of_groups(const ChunkSums* groups) {
  static_assert(SEED_CHUNK == 4 * SEED_GROUP);
  return then(then(groups[0], groups[1]), then(groups[2], groups[3]));
}

// The unit of a running total: 2^shift.
inline int total_shift(uint64_t total) { return total < (uint64_t(1) << 24) ? 0 : int(std::bit_width(total)) - 24; }

// Adds a chunk, whose sums `s` were taken at the total's own unit, to the total; false, leaving the
// total as it was, when the total would reach 2^(24 + shift) on the way (the chunk is then added one by
// one). Chooses the outcome for the total's parity without a branch.
inline bool add_chunk(uint64_t& total, int shift, const ChunkSums& s) {
  const uint64_t even = uint64_t(s.units[0]) << shift;
  const uint64_t odd_more = (uint64_t(s.units[1]) << shift) - even;
  const uint64_t next = total + even + (odd_more & (0 - ((total >> shift) & 1)));
  if (next >> (24 + shift)) return false;
  total = next;
  return true;
}

// The first k centroids: a point drawn uniformly, then each further one drawn with its squared distance
// to the nearest centroid so far as weight (uniformly again once every distance is 0).
Centroids seed_centroids(const ColorTable& t, uint64_t k, uint64_t seed, const VectorSets& sets);

}  // namespace tessary::dot_smither::kmeans
