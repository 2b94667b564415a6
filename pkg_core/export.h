#pragma once

/// @file
/// DUVO_CORE_EXPORT marks what a shared build of the core library shows to programs:
/// its classes and functions. The library is built with hidden visibility, so that nothing
/// else it holds (its own helpers, the code of the libraries it uses) can clash with a
/// program's. Windows builds are static: there it marks nothing.
#if defined(_WIN32) || defined(__CYGWIN__)
#define DUVO_CORE_EXPORT
#elif defined(__GNUC__) || defined(__clang__)
#define DUVO_CORE_EXPORT __attribute__((visibility("default")))
#else
#define DUVO_CORE_EXPORT
#endif
