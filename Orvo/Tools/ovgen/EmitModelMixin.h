// Writes the model mixins of a module (X_model_mixin<Final, Base>) into its
// generated header: class templates over the module's model structs.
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

// The mixins of the module's model structs, in declaration order.
void EmitModelMixins(const Module& module, const MixinSpelling& spell, std::ostream& out);
// One mixin: the emitter writes a model class's own right before the class.
void EmitModelMixin(const MixinDecl& mixin, const MixinSpelling& spell, std::ostream& out);

}  // namespace orvo::ovgen
