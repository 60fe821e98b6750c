// Result values: internal functions return these instead of throwing.
#pragma once

#include <utility>
#include <variant>

#include "core/error.h"

namespace quorvane_lib {

// Holds either a value (index 0) or an error (index 1). The constructors are implicit so that a
// function can return either one directly. Test has_value() first: asking for the side that is not
// held throws std::bad_variant_access.
template <class T, class E = CommandError>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // Gives a reference into this Result, so a caller must move the value out before a temporary
  // Result ends.
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// With no value to carry, a flag marks success, and E must be default-constructible. error() does
// not check the flag: on success it gives the default E.
template <class E>
class Result<void, E> {
 public:
  Result() = default;
  Result(E error) : err_(std::move(error)), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  E& error() & { return err_; }
  const E& error() const& { return err_; }
  E&& error() && { return std::move(err_); }

 private:
  E err_{};
  bool ok_ = true;
};

inline Result<void> ok() { return {}; }

}  // namespace quorvane_lib

// Propagates the error of a Result-returning expression.
#define QV_TRY(expr)                                   \
  do {                                                 \
    auto qv_try_result_ = (expr);                      \
    if (!qv_try_result_) return std::move(qv_try_result_).error(); \
  } while (0)

// Two steps, since ## pastes its operands unexpanded: the outer macro lets __COUNTER__ become a
// number first, giving each use its own variable name.
#define QV_CONCAT_INNER_(a, b) a##b
#define QV_CONCAT_(a, b) QV_CONCAT_INNER_(a, b)

// Declares `decl` with the value of a Result-returning expression, or
// returns its error:  QV_ASSIGN_OR_RETURN(auto slots, list_slots(conn, id));
// The expression may hold commas.
#define QV_ASSIGN_OR_RETURN(decl, ...) \
  QV_ASSIGN_OR_RETURN_IMPL_(QV_CONCAT_(qv_assign_result_, __COUNTER__), return, decl, __VA_ARGS__)
// The same inside a coroutine.
#define QV_CO_ASSIGN_OR_RETURN(decl, ...) \
  QV_ASSIGN_OR_RETURN_IMPL_(QV_CONCAT_(qv_assign_result_, __COUNTER__), co_return, decl, __VA_ARGS__)
// Expands to separate statements so that `decl` stays in the caller's scope; it therefore needs a
// braced block when placed under an if.
#define QV_ASSIGN_OR_RETURN_IMPL_(result, ret, decl, ...) \
  auto result = (__VA_ARGS__);                            \
  if (!result) ret std::move(result).error();             \
  decl = std::move(result).value()
