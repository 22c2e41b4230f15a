#pragma once
// Script access to objects: properties by the internal names of their parameters.
#include <string>
#include <vector>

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

// A call of a published function as a command line gives it: INTERFACE.FUNCTION or
// INTERFACE.FUNCTION(ARG, ...). Arguments are text, converted by the function's declared
// argument types when the call runs; a text argument may be quoted with '"'.
struct ScriptCall {
    std::wstring interfaceName;
    std::wstring functionName;
    std::vector<std::wstring> arguments;
    std::wstring text; // as given
};
// False with `error` set for text that is not a call.
bool parseScriptCall(const std::wstring& text, ScriptCall& call, std::wstring* error = nullptr);
// Converts the arguments (numbers, true/false or 1/0, text) and makes the call. False with
// `error` set when the interface or function is unknown, the argument count or an argument's
// kind does not match, or the call fails.
bool runScriptCall(const ScriptCall& call, FPValue& result, std::wstring* error = nullptr);
// The arguments of the call that name files its function writes; empty for a call that
// cannot be made.
std::vector<std::wstring> filesScriptCallWrites(const ScriptCall& call);
// A call's result as text: numbers, true/false, quoted text, a script value's class, "undefined".
std::wstring valueText(const FPValue& value);

} // namespace host
