#pragma once
#include "Object.h"
#include "win/CriticalSection.h"

namespace Nuvela {

using CriticalSection = Win::CriticalSection;

// Enters the section for the lifetime of the guard.
class CriticalSectionGuard : public Noncopyable {
public:
    explicit CriticalSectionGuard(CriticalSection* section) : section_(section) { section_->enter(); }
    ~CriticalSectionGuard() { section_->leave(); }

private:
    CriticalSection* section_;
};

} // namespace Nuvela
