#pragma once

namespace orvo {

// Names the calling thread for debuggers and tools (the OS keeps at most 15
// bytes of it; longer names are cut, never split inside a UTF-8 character).
void SetThreadName(const char* name);

}  // namespace orvo
