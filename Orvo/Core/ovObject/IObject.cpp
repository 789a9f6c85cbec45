/*
 * Builds the descriptor of the root interface from constant static tables and writes interface
 * pairs as text for diagnostics. The descriptor points to the method list and the strings, and the
 * method entries point to the type codes of their results and arguments.
 */
#include "ovObject/IObject.h"

#include "ovObject/ModelFieldNodes.h"
#include "ovObject/Reflection.h"
#include "ovObject/TypeByteCode.h"
#include "ovUtils/TextWriter.h"

namespace orvo {

namespace {

const ConstStringZ kIObjectStrings[] = {
    "orvo::ReflectedInterface", "orvo::IObject", "orvo::ReflectedClass", "orvo::IObjectVisitor",
    "orvo::ObjSysState",
};

const octet kInterfaceArg[] = {FT_POINTER, FT_CONST, FT_CLASS, 0, 0};
const octet kAnyInterface[] = {FT_OPEN_VARIANT, FT_INTERFACE, 1, 0};
const octet kClassResult[] = {FT_POINTER, FT_CONST, FT_CLASS, 2, 0};
const octet kVisitorArg[] = {FT_REFERENCE, FT_NOT_REFLECTED, 3, 0};
const octet kSysStateResult[] = {FT_POINTER, FT_CLASS, 4, 0};

const ReflectedArg kInterfaceArgs[] = {{"i", kInterfaceArg}};
const ReflectedArg kVisitorArgs[] = {{"v", kVisitorArg}};

// The entries stand in the order of the slots of IObject::Table, and kIObjectInterface gives their
// number as 7, so all three change together.
const ReflectedInterfaceMethod kIObjectMethods[] = {
    {{"QueryInterface", kAnyInterface, kInterfaceArgs, 1, 0}, false},
    {{"BindInterface", kAnyInterface, kInterfaceArgs, 1, 0}, false},
    {{"GetReflectedClass", kClassResult, nullptr, 0, 0}, false},
    {{"VisitObjects", nullptr, kVisitorArgs, 1, 0}, false},
    {{"OnGarbageCollect", nullptr, nullptr, 0, 0}, false},
    {{"Destroy", nullptr, nullptr, 0, 0}, false},
    {{"GetSysState", kSysStateResult, nullptr, 0, 0}, false},
};

const ReflectedInterface kIObjectInterface = {
    "orvo::IObject", 0, nullptr, 0, 0, kIObjectMethods, 7, nullptr, 0, kIObjectStrings,
};

}  // namespace

// IObjectBaseMixin::QueryInterface compares descriptors by address, so each call must return this
// same object.
const ReflectedInterface& IObject::GetReflectedInterface() { return kIObjectInterface; }

// The pair's table is read as IObject's without a check, so its interface must inherit IObject.
void WriteAnyInterface(TextWriter& w, const AnyInterface& i) {
  xstring text;
  AppendObjectDescription(text, AsIObject(i));
  w << text;
}

}  // namespace orvo
