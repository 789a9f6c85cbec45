// Work run where its failure is handled and goes no further. The work's value
// comes back as the helper's result, never through a local of the caller
// that the work assigns: g++ 12 at -O1 and above builds that other shape
// wrongly. A local with default member initialisers, assigned inside a
// lambda that an inlined helper runs under a try/catch which swallows the
// exception, keeps whatever its stack slot or register held after the catch,
// not the value it was initialised with.
#pragma once

#include <optional>
#include <type_traits>

namespace orvo {

// What Guarded gives back for work returning R: the value, or nothing when
// the work failed. For work returning nothing: whether it ran to its end.
template <class Work>
using GuardedResult = std::conditional_t<std::is_void_v<std::invoke_result_t<Work&>>, bool,
                                         std::optional<std::decay_t<std::invoke_result_t<Work&>>>>;

// Runs work(). An exception of class E (of any class when E is void) that
// leaves it is handled by onFailure(), called inside the handler (so that
// WriteCurrentExceptionText and std::current_exception see the exception),
// and the result is empty; exceptions of other classes pass on.
template <class E = void, class Work, class OnFailure>
GuardedResult<Work> Guarded(Work&& work, OnFailure&& onFailure) {
  const auto run = [&work]() -> GuardedResult<Work> {
    if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
      work();
      return true;
    } else {
      return GuardedResult<Work>(work());
    }
  };
  if constexpr (std::is_void_v<E>) {
    try {
      return run();
    } catch (...) {
      onFailure();
    }
  } else {
    try {
      return run();
    } catch (const E&) {
      onFailure();
    }
  }
  return GuardedResult<Work>{};
}

// The same, the failure dropped without a word.
template <class E = void, class Work>
GuardedResult<Work> Guarded(Work&& work) {
  return Guarded<E>(work, [] {});
}

}  // namespace orvo
