#pragma once
// Symbols of the core library that other deliverables may call. Put it on the functions,
// members and constants of the library's interface (what a host calls, the published
// interface that no program of ours calls yet, and constants that inline code of a public
// header reads), not on a class: a class is exported whole only where a host needs its type
// information (it catches or casts to the class, or derives from it), and the members of such
// a class outside the interface are marked NUVELA_LOCAL. Everything else keeps hidden
// visibility; tests and benchmarks that reach internals link the static library.
#define NUVELA_API __attribute__((visibility("default")))
#define NUVELA_LOCAL __attribute__((visibility("hidden")))
