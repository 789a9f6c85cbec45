// A hand-written class over the object plumbing generated from
// GenInterfaces.ovd.
#pragma once

#include <vector>

#include "ovObject/tests/GenInterfaces.gen.h"

namespace orvo::genif {

class Disc : public Disc_interface_mixin<Disc, IObjectBaseMixin<Disc>> {
 public:
  float64 radius = 1;
  ptr<IShape> next;
  xvector<ptr<IObject>> ring;
  xstring name = xstring("disc");
  // Where the destructor reports, when set.
  std::vector<const Disc*>* freed = nullptr;

  Disc() = default;
  Disc(const Disc&) = default;
  Disc& operator=(const Disc&) = default;
  ~Disc() override {
    if (freed) freed->push_back(this);
  }

  float64 Area() const { return 3 * radius * radius; }
  void Scale(float64 factor) { radius *= factor; }
  xstring Describe(const xstring& prefix, int32) const { return prefix + name; }
  xstring& Name() { return name; }
};

}  // namespace orvo::genif
