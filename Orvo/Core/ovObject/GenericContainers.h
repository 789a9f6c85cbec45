// Interfaces through which generic code reaches map and set fields whose
// types it knows only by their type byte codes. The object of each pair is
// the field (or iterator) itself; the generated map and set field types
// implement them, and a map model field's descriptor points at the words
// holding the IXMap tables of its nested map types.
#pragma once

#include "ovObject/IObject.h"
#include "ovUtils/Archive.h"
#include "ovUtils/BasicTypes.h"

namespace orvo {

// Bidirectional iteration over the entries of a container.
struct IBiDirIterator {
  struct Table {
    // Frees the iterator.
    void (*Close)(void* self);
    // The current entry (for a map, the address of its key; the payload is
    // at the map's payload offset from it).
    const void* (*GetElement)(void* self);
    void (*Next)(void* self);
    void (*Prev)(void* self);
  };

  template <class Self>
  struct Calls {
    void Close() const { S().Table->Close(S().Object); }
    const void* GetElement() const { return S().Table->GetElement(S().Object); }
    void Next() const { S().Table->Next(S().Object); }
    void Prev() const { S().Table->Prev(S().Object); }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };

  static const ReflectedInterface& GetReflectedInterface();
};

// Archiving of a container's keys.
struct IKeyType {
  struct Table {
    void (*SerialiseVariable)(void* self, Archive& a, const void* address);
    InputArchive (*DeserialiseVariable)(void* self, InputArchive in, void* address);
    InputArchive (*SkipVariable)(void* self, InputArchive in);
  };

  template <class Self>
  struct Calls {
    void SerialiseVariable(Archive& a, const void* address) const {
      S().Table->SerialiseVariable(S().Object, a, address);
    }
    InputArchive DeserialiseVariable(InputArchive in, void* address) const {
      return S().Table->DeserialiseVariable(S().Object, in, address);
    }
    InputArchive SkipVariable(InputArchive in) const { return S().Table->SkipVariable(S().Object, in); }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };

  static const ReflectedInterface& GetReflectedInterface();
};

// A map field.
struct IXMap {
  struct Table {
    // Constructs an empty map in the field.
    void (*Construct)(void* self);
    // Finds the entry whose key is serialised at the input; payload is the
    // entry's payload or null. Answers the input after the key.
    InputArchive (*Search)(void* self, InputArchive key, void*& payload);
    // Finds or inserts the entry of the key; answers its payload.
    void* (*Insert)(void* self, const void* key);
    // Reads a key and finds or inserts its entry.
    InputArchive (*DeserialiseAndInsert)(void* self, InputArchive key, void*& payload);
    ssize32 (*size)(void* self);
    // Offset of an entry's payload from its key.
    ssize32 (*GetPayloadOffset)(void* self);
    ptr<IBiDirIterator> (*GetIterator)(void* self);
    ptr<IKeyType> (*GetKeyType)(void* self);
  };

  template <class Self>
  struct Calls {
    void Construct() const { S().Table->Construct(S().Object); }
    InputArchive Search(InputArchive key, void*& payload) const { return S().Table->Search(S().Object, key, payload); }
    void* Insert(const void* key) const { return S().Table->Insert(S().Object, key); }
    InputArchive DeserialiseAndInsert(InputArchive key, void*& payload) const {
      return S().Table->DeserialiseAndInsert(S().Object, key, payload);
    }
    ssize32 size() const { return S().Table->size(S().Object); }
    ssize32 GetPayloadOffset() const { return S().Table->GetPayloadOffset(S().Object); }
    ptr<IBiDirIterator> GetIterator() const { return S().Table->GetIterator(S().Object); }
    ptr<IKeyType> GetKeyType() const { return S().Table->GetKeyType(S().Object); }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };

  static const ReflectedInterface& GetReflectedInterface();
};

// A set field.
struct IXSet {
  struct Table {
    void (*Construct)(void* self);
    // Each reads a serialised key and answers the input after it.
    InputArchive (*Insert)(void* self, InputArchive key);
    InputArchive (*Delete)(void* self, InputArchive key);
    InputArchive (*Find)(void* self, InputArchive key, bool& found);
    ssize32 (*size)(void* self);
    void (*Serialise)(void* self, Archive& a);
    InputArchive (*Deserialise)(void* self, InputArchive in);
    ptr<IObject> (*GetRootNode)(void* self);
    ptr<IBiDirIterator> (*GetIterator)(void* self);
    // Skips a serialised set.
    InputArchive (*ScanOver)(void* self, InputArchive in);
    ptr<IKeyType> (*GetKeyType)(void* self);
  };

  template <class Self>
  struct Calls {
    void Construct() const { S().Table->Construct(S().Object); }
    InputArchive Insert(InputArchive key) const { return S().Table->Insert(S().Object, key); }
    InputArchive Delete(InputArchive key) const { return S().Table->Delete(S().Object, key); }
    InputArchive Find(InputArchive key, bool& found) const { return S().Table->Find(S().Object, key, found); }
    ssize32 size() const { return S().Table->size(S().Object); }
    void Serialise(Archive& a) const { S().Table->Serialise(S().Object, a); }
    InputArchive Deserialise(InputArchive in) const { return S().Table->Deserialise(S().Object, in); }
    InputArchive ScanOver(InputArchive in) const { return S().Table->ScanOver(S().Object, in); }
    ptr<IObject> GetRootNode() const { return S().Table->GetRootNode(S().Object); }
    ptr<IBiDirIterator> GetIterator() const { return S().Table->GetIterator(S().Object); }
    ptr<IKeyType> GetKeyType() const { return S().Table->GetKeyType(S().Object); }

   private:
    const Self& S() const { return static_cast<const Self&>(*this); }
  };

  static const ReflectedInterface& GetReflectedInterface();
};

}  // namespace orvo
