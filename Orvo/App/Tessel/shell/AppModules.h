// Every module of the program, registered and shut down once per process.
#pragma once

namespace orvo {

// Registers the framework's modules (ovObject, ovPersistStore, ovGeom,
// ovView, ovControls, ovOperation, ovWorkingSetIpc), ovImage (which initialises
// GraphicsMagick), ovModel, the application's model types (ovTessel) and
// the application's own module with its adapters. Only the first call does
// anything.
void RegisterAllModules();

// Runs the modules' exits in the order of their registration, each once:
// their only work is stopping the process's thread pool, which the first
// does. Only the first call does anything.
void ExitAllModules();

}  // namespace orvo
