// Values that hold one of several alternatives: the int32 index of the
// active alternative first, then its value at StorageOffset(), as the
// reflected variant records describe them, so that code which knows the
// type only by its byte code reads and writes the same bytes.
//
// A declaration `variant V { int32 Number; xstring Word; }` becomes a
// struct V over Variant<int32, xstring> with named accessors
// (IsNumber(), GetNumber(), SetNumber(v), ...). A new value holds the
// first alternative, default-constructed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ovUtils/Exceptions.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

template <class... Ts>
struct Variant {
  static_assert(sizeof...(Ts) > 0, "a variant has at least one alternative");

  template <std::size_t I>
  using Alternative = std::tuple_element_t<I, std::tuple<Ts...>>;
  static constexpr int32 kCount = static_cast<int32>(sizeof...(Ts));

  Variant() { new (storage) Alternative<0>(); }
  Variant(const Variant& o) : index(o.index) {
    o.WithActive([&](auto i) { new (storage) Alternative<i>(o.template Get<i>()); });
  }
  Variant& operator=(const Variant& o) {
    if (this != &o) o.WithActive([&](auto i) { Set<i>(o.template Get<i>()); });
    return *this;
  }
  ~Variant() { DestroyActive(); }

  int32 Index() const { return index; }
  template <std::size_t I>
  bool Is() const {
    return index == static_cast<int32>(I);
  }
  // The active alternative's value; another one raises
  // ProgrammingErrorException.
  template <std::size_t I>
  const Alternative<I>& Get() const {
    Check(I);
    return *std::launder(reinterpret_cast<const Alternative<I>*>(storage));
  }
  template <std::size_t I>
  Alternative<I>& Get() {
    Check(I);
    return *std::launder(reinterpret_cast<Alternative<I>*>(storage));
  }
  // Makes alternative I active with a copy of the value.
  template <std::size_t I>
  void Set(const Alternative<I>& value) {
    if (Is<I>()) {
      Get<I>() = value;
      return;
    }
    Alternative<I> copy(value);
    DestroyActive();
    new (storage) Alternative<I>(std::move(copy));
    index = static_cast<int32>(I);
  }
  // Makes alternative i active, default-constructed unless it was active
  // already; false for an index that names no alternative.
  bool Select(int32 i) {
    if (i == index) return true;
    bool found = false;
    ForIndex(i, [&](auto k) {
      Alternative<k> made{};
      DestroyActive();
      new (storage) Alternative<k>(std::move(made));
      index = static_cast<int32>(k);
      found = true;
    });
    return found;
  }

  // f(std::integral_constant<std::size_t, I>) for the active alternative I.
  template <class F>
  void WithActive(F&& f) const {
    ForIndex(index, f);
  }

  // Where the alternatives' values lie in the variant.
  static constexpr std::size_t StorageOffset() { return offsetof(Variant, storage); }

  int32 index = 0;
  alignas(Ts...) unsigned char storage[std::max({sizeof(Ts)...})];

 private:
  template <class F>
  static void ForIndex(int32 i, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((i == static_cast<int32>(I) ? (f(std::integral_constant<std::size_t, I>{}), 0) : 0), ...);
    }(std::index_sequence_for<Ts...>{});
  }
  void Check(std::size_t i) const {
    if (index != static_cast<int32>(i)) throw ProgrammingErrorException("Variant : another alternative is active");
  }
  void DestroyActive() {
    WithActive([&](auto i) {
      using T = Alternative<i>;
      std::launder(reinterpret_cast<T*>(storage))->~T();
    });
  }
};

}  // namespace orvo
