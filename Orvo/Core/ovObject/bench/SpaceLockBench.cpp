// Cost of the path every GUI event and every model edit takes: an
// uncontended Transaction lock of the thread's object space around one
// model-field write, without an operation hook and with a hook that only
// counts its calls.
#include <benchmark/benchmark.h>

#include "ovObject/CSpace.h"
#include "ovObject/CSpaceLock.h"
#include "ovObject/FieldNotification.h"
#include "ovObject/OperationCallBacks.h"
#include "ovObject/ThreadState.h"

using namespace orvo;

namespace {

// The bench's write target: value is the model field, and the mixin supplies the AsIObject()
// pointer that the assignment needs to name its owner.
class Counter : public IObjectBaseMixin<Counter> {
 public:
  int32 value = 0;
};

// Every override does nothing except raise calls, so the difference from the run without a hook is
// the cost of dispatch. The count is a plain integer, which fits the single thread that runs the
// loop.
class CountingHook : public IOperationCallBacks {
 public:
  int64 calls = 0;
  void BeginWriteTxn(CSpace*) override { ++calls; }
  void EndWriteTxn(CSpace*) override { ++calls; }
  void BeforeAssign(ModelFieldEvent&) override { ++calls; }
  void AfterAssign(ModelFieldEvent&) override { ++calls; }
  void AssignPref(ModelFieldEvent&) override { ++calls; }
  void OffsetInt64(ModelFieldEvent&) override { ++calls; }
  void AfterVectorInsert(ModelFieldEvent&) override { ++calls; }
  void BeforeVectorErase(ModelFieldEvent&) override { ++calls; }
  void InsertIntoVector16(ModelFieldEvent&) override { ++calls; }
  void EraseFromVector16(ModelFieldEvent&) override { ++calls; }
  void InsertIntoSet(ModelFieldEvent&) override { ++calls; }
  void EraseFromSet(ModelFieldEvent&) override { ++calls; }
  void InsertIntoSet16(ModelFieldEvent&) override { ++calls; }
  void EraseFromSet16(ModelFieldEvent&) override { ++calls; }
};

void LockAndWrite(benchmark::State& state, IOperationCallBacks* hook) {
  CSpace space;
  // The space is made current before the counter exists. Locals die in reverse order, so the
  // counter goes first and the space last.
  CSpaceSwitch current(&space);
  IOperationCallBacks* previous = SetOperationCallBacks(hook);
  Counter counter;
  const Path path = Path::MakeIndex0();
  int32 next = 0;
  for (auto _ : state) {
    // The lock lives for one loop body, so a round pays for both taking and releasing it.
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    // Raising next first means that a round does not write the value already stored.
    ++next;
    Assign4ByteModelField(path, &counter.value, &next, counter.AsIObject());
  }
  benchmark::DoNotOptimize(counter.value);
  // The caller's hook is a local of the benchmark function, so the previous hook must be back
  // before this returns.
  SetOperationCallBacks(previous);
}

void BM_TransactionLockAndWrite_NoHook(benchmark::State& state) { LockAndWrite(state, nullptr); }
BENCHMARK(BM_TransactionLockAndWrite_NoHook);

void BM_TransactionLockAndWrite_CountingHook(benchmark::State& state) {
  CountingHook hook;
  LockAndWrite(state, &hook);
  // Read after the loop, when iterations() is final: 4000 calls over 1000 rounds would show as 4.
  state.counters["hook calls per write"] =
      benchmark::Counter(static_cast<double>(hook.calls) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TransactionLockAndWrite_CountingHook);

}  // namespace
