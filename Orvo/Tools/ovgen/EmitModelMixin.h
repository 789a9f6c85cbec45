// Writes the model mixin of a model struct or class (X_model_mixin<Final,
// Base>) into its generated header: a class template over the struct.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "Model.h"

namespace orvo::ovgen {

// How the surrounding emitter spells names in the generated namespace.
struct MixinSpelling {
  std::function<std::string(const TypeExpr&)> type;                    // a field's C++ type
  std::function<std::string(const TypeExpr&, const Literal&)> value;   // a default value
  std::function<std::string(const std::string&)> orvo;                 // "Path" -> "::orvo::Path" or "Path"
  std::function<std::string(const std::string&)> gen;                  // "AssignField" -> "gen::AssignField"
};

// One mixin: the emitter writes a model struct's after the struct, a model
// class's right before the class, in the declaration's header.
void EmitModelMixin(const MixinDecl& mixin, const MixinSpelling& spell, std::ostream& out);

}  // namespace orvo::ovgen
