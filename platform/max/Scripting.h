#pragma once
// Script access to objects: properties by the internal names of their parameters.
#include <string>

#include "FunctionPublishing.h"
#include "ParamBlock2.h"

namespace host {

// Where a property lives: the block and parameter with that internal name, searching the
// object's parameter blocks in order. Answers false when no block has it.
bool findProperty(Animatable* obj, const std::wstring& name, IParamBlock2*& pb, ParamID& id);

// Reads a property at time t (for a table, entry tabIndex). False with `error` set when the
// object has no such property.
bool getProperty(Animatable* obj, const std::wstring& name, FPValue& out, TimeValue t = 0, int tabIndex = 0,
                 std::wstring* error = nullptr);
// Sets a property at time t. Values are converted between numbers; a value outside the
// parameter's range, of another kind, or refused by the validator is an error and changes
// nothing.
bool setProperty(Animatable* obj, const std::wstring& name, const FPValue& value, TimeValue t = 0, int tabIndex = 0,
                 std::wstring* error = nullptr);

// Sets a property from text as a command line gives it: a number, true/false (or 1/0), a
// string, or a colour or point as numbers separated by commas ("1,0.5,0"). Errors as for
// setProperty, and text that is not a value of the property's kind.
bool setPropertyFromText(Animatable* obj, const std::wstring& name, const std::wstring& text, std::wstring* error = nullptr);
} // namespace host
