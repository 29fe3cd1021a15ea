#pragma once
// The memory that large decodes in progress may hold at once, shared by every thread of the process.
//
// A decode knows from the file's header how much it will hold (its output and, for a progressive JPEG,
// the decoder's whole-image coefficient buffers) and reserves that before it allocates. Reservations
// below `small_bytes` never wait. Larger ones wait, first come first served, until they fit beside the
// reservations in place; one larger than the whole budget runs once nothing else is reserved, so every
// image the decoder accepts still decodes. Decodes never hold one reservation while waiting for another.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tessary::image {

class DecodeBudget {
 public:
  DecodeBudget(std::uint64_t total_bytes, std::uint64_t small_bytes);
  DecodeBudget(const DecodeBudget&) = delete;
  DecodeBudget& operator=(const DecodeBudget&) = delete;

  class Reservation {
   public:
    Reservation() = default;
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&& other) noexcept;
    ~Reservation();
    std::uint64_t bytes() const { return bytes_; }

   private:
    friend class DecodeBudget;
    Reservation(DecodeBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    void release();
    DecodeBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Waits, as described above, until `bytes` may be held.
  Reservation reserve(std::uint64_t bytes);

  std::uint64_t total_bytes() const { return total_; }
  // Bytes reserved by large decodes now, and how many decodes wait for room.
  std::uint64_t in_use() const;
  std::size_t waiting() const;

 private:
  void give_back(std::uint64_t bytes);

  const std::uint64_t total_, small_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t in_use_ = 0;
  std::uint64_t next_ticket_ = 0, serving_ = 0;
};

// The process-wide budget of the codecs: 4 GiB in large decodes at once, and decodes under 64 MiB never
// wait. The largest decode the codecs accept (a progressive four-component JPEG just under the decoded
// size limit) holds about 2 GB, so two of those still run side by side.
inline constexpr std::uint64_t DECODE_BUDGET_BYTES = std::uint64_t(4) << 30;
inline constexpr std::uint64_t SMALL_DECODE_BYTES = std::uint64_t(64) << 20;
DecodeBudget& decode_budget();

}  // namespace tessary::image
