// The C++ of interfaces, methods, global functions and functors: interface
// structs with their tables, call wrappers and thunks; the records of
// methods with their argument codes and invocation stubs.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "ByteCode.h"
#include "Model.h"

namespace orvo::ovgen {

// Shortens a fully qualified C++ name where the module's namespace reaches it.
using Speller = std::function<std::string(const std::string&)>;

// Whether a declaration's generated header needs the runtime of generated
// interfaces (it declares an interface, a struct with interfaces, or a
// function's or functor's record), and whether the module's generated
// source does.
bool HeaderNeedsInterfaceRuntime(const TypeDecl& d);
bool NeedsInterfaceRuntime(const Module& m);

// Header: the interface struct, the function's prototype, the functor type
// and their record getters.
void HeaderInterface(const TypeDecl& d, const Speller& spell, std::ostream& out);
void HeaderFunction(const TypeDecl& d, const Speller& spell, std::ostream& out);
void HeaderFunctor(const TypeDecl& d, const Speller& spell, std::ostream& out);
// The member prototypes of a generated struct's reflected methods.
void HeaderMethods(const TypeDecl& d, const Speller& spell, std::ostream& out);

// Source: the records and their getters.
void SourceInterface(const TypeDecl& d, const Speller& spell, std::ostream& out);
void SourceFunction(const TypeDecl& d, const Speller& spell, std::ostream& out);
void SourceFunctor(const TypeDecl& d, const Speller& spell, std::ostream& out);
// The method records (kMethods_<name>) and interface names
// (kInterfaces_<name>) of a struct-like type, written into an open anonymous
// namespace; method codes name types through the class's string table, so
// call this before writing the table.
void SourceClassParts(const TypeDecl& d, StringTable& strings, const Speller& spell, std::ostream& out);
// Wraps a class record expression with the type's methods and interfaces.
std::string WithClassParts(const TypeDecl& d, const Speller& spell, const std::string& record);

// The mixin <name>_interface_mixin<Final, Base> of a class that declares
// interfaces: QueryInterface and BindInterface over them, its record, and
// VisitObjects over its reference fields (for a model struct with a model
// mixin: the fields of the mixin's _model_, and no record, which is the
// final class's). Written after the class's record getter is declared.
void HeaderClassInterfaces(const Module& module, const TypeDecl& d, const Speller& spell, std::ostream& out);
// Whether some class of the module declares interfaces.
bool HasClassInterfaces(const Module& m);

// The expression of the record that RegisterTypes registers, or empty.
std::string RegisteredRecord(const TypeDecl& d);

// The C++ spelling of an argument or result type (references as such).
std::string ArgCppType(const TypeExpr& t);

}  // namespace orvo::ovgen
