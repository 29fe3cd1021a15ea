#pragma once
// A value or an error, for operations that fail with a description rather than an exception.
//
//   Result<Image, std::string> decode(...);       return image;  or  return Err(std::string("..."));
//   Status<PaletteError> save(...);               return Ok;     or  return Err(PaletteError{...});

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace tessary {

template <class E>
struct Err {
  // A constructor rather than aggregate initialisation, so Err(value) also builds with compilers that
  // lack parenthesised aggregate initialisation (clang before 16).
  explicit Err(E e) : error(std::move(e)) {}
  E error;
};
template <class E>
Err(E) -> Err<E>;

struct OkTag {};
inline constexpr OkTag Ok{};

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}
  Result(OkTag) requires std::is_same_v<T, std::monostate> : v_(std::in_place_index<0>) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & {
    assert(!ok());
    return std::get<1>(v_);
  }
  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, E> v_;
};

template <class E>
using Status = Result<std::monostate, E>;

}  // namespace tessary
