#pragma once

// Marks the only symbols a module exports. Everything else is built with hidden
// visibility, and the version script (exports.map) pins the same set at link time.
#define FRAME_EXPORT extern "C" __attribute__((visibility("default")))
