// Module ovRmi ("Orvo/Core/ovRmi"): remote method invocation.
#pragma once

namespace orvo {

class XTarget;

// The module object, created on first use.
XTarget& GetOvRmiModule();

// Registers the object runtime's module, then class RmiCaller. Only the
// first call does anything.
void RegisterOvRmiModule();

}  // namespace orvo
