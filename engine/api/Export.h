#pragma once
// Symbols of the core library that other deliverables may call. Put it on the functions and
// members that a host calls, not on a class: a class is exported whole only where a host needs
// its type information (it catches or casts to the class, or derives from it), and the members
// of such a class that no host calls are marked NUVELA_LOCAL. Everything else keeps hidden
// visibility; tests and benchmarks that reach internals link the static library.
#define NUVELA_API __attribute__((visibility("default")))
#define NUVELA_LOCAL __attribute__((visibility("hidden")))
