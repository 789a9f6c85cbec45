/*
 * Checks the stored byte forms of the operation history records, the inputs they refuse, and a
 * whole history carried through a store and back. The first tests compare written bytes with
 * hand-made ones and failures by their text, and for the offsets and the cuts also that a failed
 * read keeps the old contents. The later tests make their records under a transaction lock and
 * hang them on a root, from which they are read again after Reopen. Forms of older schemas are
 * built by cutting or writing bytes, and reading them must supply the records they lack.
 */
#include <gtest/gtest.h>

#include "ArchiveBytes.h"
#include "HistoryStoreFixture.h"
#include "ovObject/OperationCallBacks.h"
#include "ovOperation/OperationRecords.h"

namespace orvo::test {
namespace {

class OperationRecordsTest : public HistoryStoreFixture {};

// Runs f and gives the text of the IException it throws, or "no exception" if it returns, so that
// one comparison checks both that a read fails and why. The text is copied element by element from
// the xstring, which is enough for the plain ASCII messages compared here. Anything thrown that is
// not an IException passes through.
template <class F>
std::string FailureOf(F&& f) {
  try {
    f();
  } catch (const IException& e) {
    const xstring s = ExceptionText(e);
    return std::string(s.begin(), s.end());
  }
  return "no exception";
}

TEST(HistoryValueForms, VdomsOffsetsAndRodSpaces) {
  Vdom v;
  v.site = 4;
  // With no times set the Vdom is written as a single 0 and its site 4 is dropped. The 9 put into
  // back beforehand shows that the read resets the site instead of leaving it alone.
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { SerialiseVdom(ar, v); }), Bytes{0});
  Vdom back;
  back.site = 9;
  DeserialiseVdom(ArchiveOf(Bytes{0}), back);
  EXPECT_EQ(back.site, 0) << "an empty Vdom reads back with site 0";

  OffsetOpsOnInt64Field offsets;
  offsets.AddOffset(1, 2, -3);
  // One entry, site 1, GSN 2, then -3 with its lowest byte first: 0xFD and seven times 0xFF.
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { offsets.Serialise(ar); }),
            (Bytes{1, 1, 2, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
      << "the offset is its 8-byte two's-complement pattern";
  OffsetOpsOnInt64Field read;
  read.Deserialise(ArchiveOf(Bytes{1, 1, 2, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(read, offsets);
  // Two entries are announced: site 3 with GSN 0 and eight bytes of offset, then site 1, which is
  // below the 3 before it.
  EXPECT_NE(FailureOf([&] { read.Deserialise(ArchiveOf(Bytes{2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0})); }),
            "no exception")
      << "descending sites are refused";
  EXPECT_EQ(read, offsets) << "a failed read changes nothing";
}

TEST_F(OperationRecordsTest, RecordsRefuseOtherSchemasAndNullMaps) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* assign = New<AssignOps>();
  EXPECT_EQ(FailureOf([&] { assign->Deserialise(ArchiveOf(Bytes{2, 0})); }), "Bad schema (2) - should be 1");
  EXPECT_EQ(FailureOf([&] { New<FieldIdToVdomMapLeafNode>()->Deserialise(ArchiveOf(Bytes{2, 0, 0, 0})); }),
            "Bad schema (2) - should be 1");
  EXPECT_EQ(FailureOf([&] { New<OidOps>()->Deserialise(ArchiveOf(Bytes{3, 0, 0, 0, 0, 0, 0, 0})); }),
            "Bad schema (3) - should be between 1 and 2");
  // Nothing follows the 4, yet the message is about the schema, so that is judged before any later
  // byte is read.
  EXPECT_EQ(FailureOf([&] { New<CompOps>()->Deserialise(ArchiveOf(Bytes{4})); }), "Bad schema (4) - should be between 1 and 3");
  EXPECT_EQ(FailureOf([&] { assign->GetMap(); }), "Attempt to dereference null pref<T>")
      << "a record made by its create function has no map";
  auto* rod = New<RodOidHighs>();
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { rod->Serialise(ar); }), (Bytes{1, 0}));
  rod->Add(RunStamp{2, 7}, 0x01020304);
  // Schema 1, one entry, the stamp's site 2 and GSN 7, then the OID high in four bytes, lowest
  // first: 0x01020304 becomes 4, 3, 2, 1.
  EXPECT_EQ(WriteToBytes([&](Archive& ar) { rod->Serialise(ar); }), (Bytes{1, 1, 2, 7, 4, 3, 2, 1}));
  EXPECT_NE(FailureOf([&] { rod->Deserialise(ArchiveOf(Bytes{1, 200, 1})); }), "no exception")
      << "a count beyond the bytes left";

  auto* cuts = New<HistoryCuts>();
  VectorTime t;
  t.Set(1, 5);
  t.Set(3, 2);
  // One cut is an empty time and the other has two sites, so the round trip covers both, along
  // with a stride that is not 1.
  cuts->Store({VectorTime(), t}, 4);
  const Bytes stored = WriteToBytes([&](Archive& ar) { cuts->Serialise(ar); });
  auto* back = New<HistoryCuts>();
  back->Deserialise(ArchiveOf(stored));
  EXPECT_EQ(back->Cuts(), cuts->Cuts());
  EXPECT_EQ(back->Stride(), 4);
  // Writes the stored form by hand: schema 1, the stride, the count, then as many zero bytes as
  // asked. The count and the bytes are given apart, so that a count can announce more than
  // follows.
  const auto cutsOf = [](int64 stride, uint32 count, std::size_t bytes) {
    return WriteToBytes([&](Archive& ar) {
      ar.WriteCompactUInt32(1);
      ar.WriteInt64(stride);
      ar.WriteCompactUInt32(count);
      for (std::size_t i = 0; i < bytes; ++i) ar.WriteByte(0);
    });
  };
  EXPECT_EQ(FailureOf([&] { back->Deserialise(ArchiveOf(cutsOf(0, 1, 1))); }),
            "History cuts noted less than one transaction apart");
  // As many bytes follow as cuts are announced, and the message shows that it is the limit on kept
  // cuts that refuses them, not the end of the stream.
  EXPECT_EQ(FailureOf([&] { back->Deserialise(ArchiveOf(cutsOf(1, 513, 513))); }),
            "More history cuts than are ever kept");
  EXPECT_NE(FailureOf([&] { back->Deserialise(ArchiveOf(cutsOf(1, 200, 1))); }), "no exception")
      << "a count beyond the bytes left";
  EXPECT_EQ(back->Cuts(), cuts->Cuts()) << "a failed read changes nothing";
}

// A graph history stored before the objects deleted here were kept reads
// with an empty map of them, which its next write stores.
TEST_F(OperationRecordsTest, AGraphHistoryOfTheFirstSchemaReadsWithNoDeletions) {
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  const Bytes now = WriteToBytes([&](Archive& ar) { New<OidOps>()->Serialise(ar); });
  ASSERT_EQ(now.front(), 2);
  ASSERT_EQ((now.size() - 1) % 7, 0u) << "seven null references of one size";
  // Drops the last reference, the one the first schema did not have. If a null reference takes one
  // byte, the 8 bytes written above become 7.
  Bytes first(now.begin(), now.end() - static_cast<std::ptrdiff_t>((now.size() - 1) / 7));
  first.front() = 1;
  auto* ops = New<OidOps>();
  ops->Deserialise(ArchiveOf(first));
  // This is the reference the shortened bytes lack, and the new record had none either, so only
  // the read can have set it.
  ASSERT_TRUE(ops->deleted.IsSet());
  EXPECT_EQ(ops->Deleted().begin(), ops->Deleted().end());
}

TEST_F(OperationRecordsTest, AHistoryIsBuiltRecordedAndReadBack) {
  const FieldId counter(OID{5, 1}, Path::MakeIndex2());
  OID vectorOwner;
  {
    CSpaceLock lock(ECSpaceLockMode::Transaction);
    auto* comp = New<CompOps>();
    comp->OnCreate(true);
    ASSERT_TRUE(space_->AddRoot("ops", comp->AsIPersistable()));
    // A record without an OID is not persistent and could not be reached from the root after
    // Reopen.
    for (const PrefBase* p : {&comp->oidOps, &comp->assignOps, &comp->offsetOps, &comp->vectorOps, &comp->rodOidHighs})
      EXPECT_FALSE(p->GetOid().IsNull()) << "the whole history is persistent with its root";
    EXPECT_FALSE(comp->GetOidOps().createdBySite.GetOid().IsNull());

    // Two offsets by one site: one sum, the second GSN.
    RecordOffset(comp->GetOffsetOps(), counter, 1, 4, 5);
    RecordOffset(comp->GetOffsetOps(), counter, 1, 6, -2);
    comp->GetAssignOps().GetMap()[counter].Set(1, 3);
    // Three elements inserted, then the middle one erased.
    vectorOwner = GetOid(comp->AsIPersistable());
    // The history object itself serves as the owner of the edited vector. Its OID is kept in
    // vectorOwner because after Reopen the entry must be found by OID, not through the old
    // pointer.
    ModelFieldEvent e(comp->AsIObject(), Path::MakeIndex1(), nullptr);
    e.Index = 0;
    e.Count = 3;
    comp->GetVectorOps().RecordInsert(RunStamp{1, 6}, e);
    e.Index = 1;
    e.Count = 1;
    comp->GetVectorOps().RecordErase(RunStamp{1, 7}, e);
    comp->time.Set(1, 8);
    comp->operationCount = 8;
    comp->GetRodOidHighs().Add(RunStamp{1, 2}, 9);
    // The time and the count were set directly on the members, so the record has to be told that
    // it must be written.
    comp->MarkDirty();
  }
  Reopen();
  CSpaceLock lock(ECSpaceLockMode::Transaction);
  auto* comp = Root<CompOps>("ops");
  const OffsetOp* op = comp->GetOffsetOps().GetMap()[counter].Find(1);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->offset, 3);
  EXPECT_EQ(op->gsn, 6);
  EXPECT_EQ(comp->GetAssignOps().GetMap()[counter].times.Get(1), 3);
  const auto it = comp->GetVectorOps().GetMap().Find(FieldId(vectorOwner, Path::MakeIndex1()));
  ASSERT_NE(it, comp->GetVectorOps().GetMap().end());
  // The erased element still counts as inserted: the insertions keep all three, and the erasure is
  // a deletion run of its own.
  EXPECT_EQ(it.value().insertions.ElementCount(), 3);
  EXPECT_EQ(it.value().deletions.RunCount(), 1);
  EXPECT_EQ(comp->time.Get(1), 8);
  EXPECT_EQ(comp->operationCount, 8);
  EXPECT_TRUE(comp->GetRodOidHighs().Contains(9));
}

// Histories stored before the OID spaces replicated on demand were kept
// (schema 1) and before the cuts were kept (schema 2): each record the
// stored one lacks is made new, persistent and empty; the ones it has are
// kept.
TEST_F(OperationRecordsTest, AnOlderCompOpsGetsPersistentEmptyRecordsOfWhatItLacks) {
  // The stored schema number and the name of the root that holds the record, by which the loop
  // after Reopen finds it again.
  struct Old {
    int32 schema;
    const char* root;
  };
  const Old olds[] = {{1, "schema1"}, {2, "schema2"}};
  for (const Old& old : olds) {
    SCOPED_TRACE(old.schema);
    CompOps* comp = nullptr;
    RodOidHighs* rod = nullptr;
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      comp = New<CompOps>();
      ASSERT_TRUE(space_->AddRoot(old.root, comp->AsIPersistable()));
      // Only schema 2 has this record, so it is made beforehand with the entry 9. A root of its
      // own gives it an OID that can be written into the bytes below.
      if (old.schema >= 2) {
        rod = New<RodOidHighs>();
        rod->Add(RunStamp{1, 2}, 9);
        ASSERT_TRUE(space_->AddRoot((std::string(old.root) + "rod").c_str(), rod->AsIPersistable()));
      }
    }
    // Writes out the new objects first, so that the dirty flag checked below comes from the read
    // and not from their creation.
    space_->WriteDirtyObjectsToLss(true);
    {
      CSpaceLock lock(ECSpaceLockMode::Transaction);
      // The older form by hand: the schema, four null references, for schema 2 a fifth to the
      // RodOidHighs, then the time and the operation count. Neither schema has anything in it for
      // the cuts.
      const Bytes stored = WriteToBytes([&](Archive& ar) {
        ar.WriteCompactUInt32(static_cast<uint32>(old.schema));
        const PrefBase none;
        for (int32 i = 0; i < 4; ++i) SerialisePref(ar, none);
        if (rod != nullptr) SerialisePref(ar, PrefBase(rod->AsIPersistable()));
        VectorTime t;
        t.Set(1, 2);
        SerialiseVectorTime(ar, t);
        ar.WriteInt64(3);
      });
      // Being at the end shows that the read took the whole older form and left no byte of it
      // over.
      EXPECT_TRUE(comp->Deserialise(ArchiveOf(stored)).AtEnd());
      EXPECT_EQ(comp->time.Get(1), 2);
      EXPECT_EQ(comp->operationCount, 3);
      EXPECT_FALSE(comp->rodOidHighs.GetOid().IsNull()) << "made persistent at once";
      EXPECT_EQ(comp->GetRodOidHighs().Entries().empty(), rod == nullptr);
      EXPECT_FALSE(comp->historyCuts.GetOid().IsNull()) << "made persistent at once";
      EXPECT_TRUE(comp->GetHistoryCuts().Cuts().empty());
      // Unless the record is written again, the references to its new parts do not reach the
      // store, and the checks after Reopen depend on them.
      EXPECT_NE(AsIObject(comp->AsIPersistable()).GetSysState()->Flags & OSF_DIRTY, 0) << "marked dirty";
    }
  }
  Reopen();
  CSpaceLock lock(ECSpaceLockMode::Exclusive);
  for (const Old& old : olds) {
    SCOPED_TRACE(old.schema);
    CompOps* comp = Root<CompOps>(old.root);
    EXPECT_EQ(comp->GetRodOidHighs().Contains(9), old.schema >= 2);
    EXPECT_TRUE(comp->GetHistoryCuts().Cuts().empty());
    // Cuts that were made new start with a stride of 1, the smallest that a read accepts.
    EXPECT_EQ(comp->GetHistoryCuts().Stride(), 1);
  }
}

}  // namespace
}  // namespace orvo::test
