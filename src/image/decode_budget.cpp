/*
 * Hands out first-come, first-served reservations of a shared byte budget: each large request
 * takes a ticket and waits on one condition variable until it is being served and fits, and the
 * returned Reservation gives its bytes back when it is released, reassigned or destroyed.
 */
#include "image/decode_budget.h"

#include <utility>

namespace tessary::image {

DecodeBudget::DecodeBudget(std::uint64_t total_bytes, std::uint64_t small_bytes)
    : total_(total_bytes), small_(small_bytes) {}

DecodeBudget::Reservation DecodeBudget::reserve(std::uint64_t bytes) {
  // Small requests get an empty Reservation that is never counted and gives nothing back.
  if (bytes < small_) return Reservation();
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  changed_.wait(
      lock, [&] { return ticket == serving_ && (in_use_ == 0 || (in_use_ <= total_ && bytes <= total_ - in_use_)); });
  ++serving_;
  in_use_ += bytes;
  // The next in line may fit as well.
  changed_.notify_all();
  return Reservation(this, bytes);
}

void DecodeBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_use_ -= bytes;
  }
  changed_.notify_all();
}

std::uint64_t DecodeBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

std::size_t DecodeBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return std::size_t(next_ticket_ - serving_);
}

DecodeBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

DecodeBudget::Reservation& DecodeBudget::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

DecodeBudget::Reservation::~Reservation() { release(); }

void DecodeBudget::Reservation::release() {
  if (budget_ != nullptr) budget_->give_back(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

DecodeBudget& decode_budget() {
  static DecodeBudget budget(DECODE_BUDGET_BYTES, SMALL_DECODE_BYTES);
  return budget;
}

}  // namespace tessary::image
