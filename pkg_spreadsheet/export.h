#pragma once

/// @file
/// DUVO_SPREADSHEET_EXPORT marks what a shared build of the spreadsheet library shows to programs:
/// its classes and functions. The library is built with hidden visibility, so that nothing
/// else it holds (its own helpers, the code of the libraries it uses) can clash with a
/// program's. DUVO_SPREADSHEET_HIDDEN keeps a private member of an exported class (a step of
/// its own) out of what the library shows. Windows builds are static: there they mark nothing.
#if defined(_WIN32) || defined(__CYGWIN__)
#define DUVO_SPREADSHEET_EXPORT
#define DUVO_SPREADSHEET_HIDDEN
#elif defined(__GNUC__) || defined(__clang__)
#define DUVO_SPREADSHEET_EXPORT __attribute__((visibility("default")))
#define DUVO_SPREADSHEET_HIDDEN __attribute__((visibility("hidden")))
#else
#define DUVO_SPREADSHEET_EXPORT
#define DUVO_SPREADSHEET_HIDDEN
#endif
