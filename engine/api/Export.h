#pragma once
// Symbols of the core library that other deliverables may call.
#define NUVELA_API __attribute__((visibility("default")))
