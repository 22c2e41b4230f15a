/*
 * Reads and sets object parameters by name, and parses and runs function calls written as text.
 * The property functions locate the parameter block through findProperty; setPropertyFromText
 * turns text into an FPValue that fits the parameter and leaves the range check and the write to
 * setProperty. A call first becomes a ScriptCall of plain strings in parseScriptCall, and
 * runScriptCall converts these by the function's parameter definitions. filesScriptCallWrites
 * answers from the same ScriptCall, without running it, which files the call names for writing.
 * Functions that can fail return false and fill error when it is not null.
 */
#include "Scripting.h"

#include <cerrno>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "Bitmap.h"
#include "ClassDesc.h"
#include "INode.h"
#include "Modifier.h"
#include "Notify.h"
#include "SelectByName.h"

namespace host {

// Searches the blocks in order and stops at the first match, so a name used in two blocks reaches
// the earlier one. pb and id keep their old values when false is returned.
bool findProperty(Animatable* obj, const std::wstring& name, IParamBlock2*& pb, ParamID& id) {
    if (!obj) {
        return false;
    }
    for (int b = 0; b < obj->NumParamBlocks(); ++b) {
        IParamBlock2* block = obj->GetParamBlock(b);
        if (!block) {
            continue;
        }
        const int index = block->GetDesc()->NameToIndex(name.c_str());
        if (index >= 0) {
            pb = block;
            id = block->IndextoID(index);
            return true;
        }
    }
    return false;
}

namespace {
// A number as a person writes it (7, 0.25, 1e+30).
std::wstring num(double v) {
    // %g keeps six significant digits, so 1234567 becomes 1.23457e+06; even the longest result
    // fits well within 32 characters.
    wchar_t buf[32];
    swprintf(buf, 32, L"%g", v);
    return buf;
}

// Returns false in every case, so a caller can report and leave in one return statement. A null
// object is named "object" in the message.
bool noProperty(Animatable* obj, const std::wstring& name, std::wstring* error) {
    if (error) {
        MSTR cls = L"object";
        if (obj) {
            obj->GetClassName(cls);
        }
        *error = L"unknown property \"" + name + L"\" of " + std::wstring(cls);
    }
    return false;
}
} // namespace

// out is written only on success; each failing path returns before a load.
bool getProperty(Animatable* obj, const std::wstring& name, FPValue& out, TimeValue t, int tabIndex, std::wstring* error) {
    IParamBlock2* pb = nullptr;
    ParamID id = 0;
    if (!findProperty(obj, name, pb, id)) {
        return noProperty(obj, name, error);
    }
    const ParamType2 type = base_type(pb->GetParameterType(id));
    if (tabIndex < 0 || tabIndex >= pb->Count(id)) {
        if (error) {
            *error = L"index " + std::to_wstring(tabIndex) + L" out of range for \"" + name + L"\"";
        }
        return false;
    }
    switch (pbKind(type)) {
    case PbKind::Float:
        out.LoadFloat(pb->GetFloat(id, t, tabIndex));
        // Set after the load so that the value carries the parameter's own type, as the kinds
        // below do by passing type along.
        out.type = type;
        return true;
    case PbKind::Int:
        if (type == TYPE_BOOL) {
            out.LoadBool(pb->GetInt(id, t, tabIndex) != 0);
        } else {
            out.LoadInt(pb->GetInt(id, t, tabIndex));
            out.type = type;
        }
        return true;
    case PbKind::Point3:
        out.LoadPoint3(pb->GetPoint3(id, t, tabIndex), type);
        return true;
    case PbKind::Point4:
        out.LoadPoint4(pb->GetPoint4(id, t, tabIndex), type);
        return true;
    case PbKind::String:
        out.LoadString(pb->GetStr(id, t, tabIndex), type);
        return true;
    case PbKind::Ref:
        out.LoadRef(pb->GetReferenceTarget(id, t, tabIndex), type);
        return true;
    case PbKind::Bitmap: { // as its file name
        PBBitmap* bm = nullptr;
        Interval valid = FOREVER;
        pb->GetValue(id, t, bm, valid, tabIndex);
        // A parameter without a bitmap reads as an empty name, which is also what setProperty
        // takes to clear it.
        out.LoadString(bm ? bm->bi.Name() : L"", TYPE_FILENAME);
        return true;
    }
    default:
        if (error) {
            *error = L"property \"" + name + L"\" has a type scripts cannot read";
        }
        return false;
    }
}

// Name, index, kind and range are checked before the write, so a value that fails a check changes
// nothing. The value's kind must fit the parameter's, except that integers and floats stand in for
// each other.
bool setProperty(Animatable* obj, const std::wstring& name, const FPValue& value, TimeValue t, int tabIndex, std::wstring* error) {
    IParamBlock2* pb = nullptr;
    ParamID id = 0;
    if (!findProperty(obj, name, pb, id)) {
        return noProperty(obj, name, error);
    }
    const ParamDef& pd = pb->GetParamDef(id);
    auto fail = [&](const std::wstring& why) {
        if (error) {
            *error = L"cannot set \"" + name + L"\": " + why;
        }
        return false;
    };
    if (tabIndex < 0 || tabIndex >= pb->Count(id)) {
        return fail(L"index " + std::to_wstring(tabIndex) + L" out of range");
    }
    const PbKind k = pbKind(pd.type);
    const PbKind from = pbKind(value.type);
    BOOL ok = FALSE;
    if (k == PbKind::Float || k == PbKind::Int) {
        if (from != PbKind::Float && from != PbKind::Int) {
            return fail(L"a number is expected");
        }
        // A double holds every int and float exactly, so the range test compares the value as it
        // was given.
        const double v = from == PbKind::Float ? value.f : value.i;
        if (pd.has_range && (v < pd.range_low || v > pd.range_high)) {
            return fail(L"value " + num(v) + L" outside " + num(pd.range_low) + L" .. " + num(pd.range_high));
        }
        // A float given to an integer parameter loses its fraction toward zero: 2.7 is stored as
        // 2, though the range test saw 2.7. setPropertyFromText refuses such text before it gets
        // here.
        ok = k == PbKind::Float ? pb->SetValue(id, t, static_cast<float>(v), tabIndex) : pb->SetValue(id, t, static_cast<int>(v), tabIndex);
    } else if (k == PbKind::Point3 || k == PbKind::Point4) {
        // The value's kind picks the SetValue overload, not the parameter's, so a Point3 may be
        // offered to a Point4 parameter; if the block declines it, ok stays false and the last
        // line reports it.
        if (from == PbKind::Point3 && value.p) {
            ok = pb->SetValue(id, t, *value.p, tabIndex);
        } else if (from == PbKind::Point4 && value.p4) {
            ok = pb->SetValue(id, t, *value.p4, tabIndex);
        } else {
            return fail(L"a colour or point is expected");
        }
    } else if (k == PbKind::String) {
        if (from != PbKind::String) {
            return fail(L"a string is expected");
        }
        ok = pb->SetValue(id, t, value.s, tabIndex);
    } else if (k == PbKind::Ref) {
        if (from != PbKind::Ref) {
            return fail(L"an object is expected");
        }
        ok = pb->SetValue(id, t, value.r, tabIndex);
    } else if (k == PbKind::Bitmap) {
        if (from != PbKind::String) {
            return fail(L"a file name is expected");
        }
        // An empty name clears the bitmap.
        PBBitmap named{BitmapInfo(value.s)};
        // A null string clears like an empty one. named ends with this branch, so the pointer is
        // good only during the call.
        ok = pb->SetValue(id, t, value.s && *value.s ? &named : nullptr, tabIndex);
    } else {
        return fail(L"scripts cannot set this type");
    }
    return ok ? true : fail(L"the value was refused");
}

} // namespace host

namespace host {

namespace {
// A whole text as one number; false for anything else.
bool wholeNumber(const std::wstring& text, double& out) {
    // Needed because wcstod converts nothing in an empty text and leaves end on the terminator,
    // which would pass below as the number 0.
    if (text.empty()) {
        return false;
    }
    // wcstod sets errno on a range error but does not reset it, so an older error would otherwise
    // fail a good number.
    errno = 0;
    wchar_t* end = nullptr;
    out = std::wcstod(text.c_str(), &end);
    // "12abc" stops at the a, "1e999" sets errno, and "inf" and "nan" parse but are not finite.
    // Leading blanks are skipped by wcstod, trailing ones are refused: " 2" passes, "2 " does not.
    // out may have changed even when the result is false.
    return errno == 0 && end && *end == L'\0' && std::isfinite(out);
}
} // namespace

// Writes entry 0 at the current time. Only the form of the text is judged here; the parameter's
// range is left to setProperty.
bool setPropertyFromText(Animatable* obj, const std::wstring& name, const std::wstring& text, std::wstring* error) {
    IParamBlock2* pb = nullptr;
    ParamID id = 0;
    if (!findProperty(obj, name, pb, id)) {
        return noProperty(obj, name, error);
    }
    const ParamType2 type = base_type(pb->GetParameterType(id));
    auto bad = [&](const wchar_t* expected) {
        if (error) {
            *error = L"cannot set \"" + name + L"\": \"" + text + L"\" is not " + expected;
        }
        return false;
    };
    FPValue value;
    switch (pbKind(type)) {
    case PbKind::Float:
    case PbKind::Int: {
        double v = 0;
        if (type == TYPE_BOOL && (text == L"true" || text == L"false")) {
            v = text == L"true" ? 1 : 0;
        } else if (!wholeNumber(text, v)) {
            // The order of the tests decides the message: for a boolean, "0.5" is reported as not
            // whole, and "2" as not one of true, false, 1 or 0.
            return bad(type == TYPE_BOOL ? L"true, false, 1 or 0" : L"a number");
        } else if (pbKind(type) == PbKind::Int && v != std::floor(v)) {
            return bad(L"a whole number");
        } else if (type == TYPE_BOOL && v != 0 && v != 1) {
            return bad(L"true, false, 1 or 0");
        }
        if (pbKind(type) == PbKind::Int) {
            // Tested before the cast, since converting a double outside int's range is undefined.
            // The limit is symmetric, so -2147483648 is refused as well.
            if (std::fabs(v) > 2147483647.0) {
                return bad(L"a whole number in range");
            }
            value.LoadInt(static_cast<int>(v));
        } else {
            value.LoadFloat(static_cast<float>(v));
        }
        break;
    }
    case PbKind::Point3:
    case PbKind::Point4: {
        // The fourth number defaults to 1: "0.2,0.4,0.6" gives a Point4 parameter (0.2, 0.4, 0.6,
        // 1). A Point3 parameter accepts a fourth number but drops it.
        float c[4] = {0.f, 0.f, 0.f, 1.f};
        int n = 0;
        for (size_t from = 0;; ++n) {
            const size_t comma = text.find(L',', from);
            double v = 0;
            // The n == 4 test comes first and stops a fifth piece before it could be stored past
            // the array. A trailing comma, as in "1,2,3,", leaves an empty piece that wholeNumber
            // refuses.
            if (n == 4 || !wholeNumber(text.substr(from, comma == std::wstring::npos ? std::wstring::npos : comma - from), v)) {
                return bad(L"three or four numbers separated by commas");
            }
            c[n] = static_cast<float>(v);
            if (comma == std::wstring::npos) {
                // break skips the loop's own increment, so the last number is counted here;
                // "1,2,3" leaves n at 3.
                ++n;
                break;
            }
            from = comma + 1;
        }
        if (n < 3) {
            return bad(L"three or four numbers separated by commas");
        }
        if (pbKind(type) == PbKind::Point3) {
            value.LoadPoint3(Point3(c[0], c[1], c[2]));
        } else {
            value.LoadPoint4(Point4(c[0], c[1], c[2], c[3]));
        }
        break;
    }
    case PbKind::String:
    case PbKind::Bitmap:
        // Passed on untrimmed. For a bitmap this is the file name, and empty text clears it.
        value.LoadString(text.c_str());
        break;
    default:
        if (error) {
            *error = L"cannot set \"" + name + L"\" from text";
        }
        return false;
    }
    return setProperty(obj, name, value, currentTime(), 0, error);
}


namespace {
// Strips spaces and tabs only; line breaks stay, and a text of blanks alone becomes empty.
std::wstring trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) {
        return L"";
    }
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// Letters, digits and underscores, not starting with a digit. As a dot is refused, "a.b.c", split
// at its first dot, fails on "b.c".
bool isName(const std::wstring& name) {
    if (name.empty() || std::iswdigit(name[0])) {
        return false;
    }
    for (wchar_t c : name) {
        if (!(std::iswalnum(c) || c == L'_')) {
            return false;
        }
    }
    return true;
}
} // namespace

// call is reset first and filled along the way, so after a failure it holds what was parsed up to
// that point. Whether the interface and function exist is not checked until the call is run.
bool parseScriptCall(const std::wstring& textIn, ScriptCall& call, std::wstring* error) {
    call = ScriptCall();
    call.text = textIn;
    const std::wstring text = trimmed(textIn);
    auto bad = [&](const std::wstring& why) {
        if (error) {
            *error = L"\"" + textIn + L"\" is not a call (INTERFACE.FUNCTION(ARG, ...)): " + why;
        }
        return false;
    };
    const size_t open = text.find(L'(');
    // Without a '(' open is npos and the head is the whole text, so "A.f" is accepted below as a
    // call with no arguments.
    const std::wstring head = trimmed(text.substr(0, open));
    const size_t dot = head.find(L'.');
    if (dot == std::wstring::npos) {
        return bad(L"no '.' between interface and function");
    }
    call.interfaceName = head.substr(0, dot);
    call.functionName = head.substr(dot + 1);
    if (!isName(call.interfaceName) || !isName(call.functionName)) {
        return bad(L"bad interface or function name");
    }
    if (open == std::wstring::npos) {
        return true;
    }
    if (text.back() != L')') {
        return bad(L"no closing ')'");
    }
    // Drops the '(' and the final ')': for "A.f(x)" the size is 6 and open is 3, which leaves one
    // character, "x".
    const std::wstring inner = text.substr(open + 1, text.size() - open - 2);
    if (trimmed(inner).empty()) {
        return true;
    }
    std::wstring current;
    // wasQuoted remembers that the current argument was in quotes: its text is then kept with its
    // blanks, and only blanks may follow up to the comma.
    bool quoted = false, wasQuoted = false;
    // Runs one step past the end with a made-up comma, which stores the last argument. The text 1,
    // "a,b" yields the two arguments 1 and a,b. If a quote is still open at that step, the call is
    // refused.
    for (size_t i = 0; i <= inner.size(); ++i) {
        const wchar_t c = i < inner.size() ? inner[i] : L',';
        if (quoted) {
            // There is no escape character: a backslash is kept as it stands, as file paths need,
            // and a quoted argument cannot contain a quote.
            if (c == L'"') {
                quoted = false;
            } else {
                current += c;
            }
            if (i == inner.size()) {
                return bad(L"unterminated '\"'");
            }
            continue;
        }
        if (c == L'"') {
            // Blanks before the opening quote are allowed and discarded; anything else there is an
            // error.
            if (!trimmed(current).empty()) {
                return bad(L"'\"' inside an argument");
            }
            current.clear();
            quoted = wasQuoted = true;
        } else if (c == L',') {
            // Nothing between two commas counts as an empty argument, so "1,,2" gives three.
            // Whether an argument was quoted is not recorded, so "true" in quotes later equals a
            // bare true.
            call.arguments.push_back(wasQuoted ? current : trimmed(current));
            current.clear();
            wasQuoted = false;
        } else if (wasQuoted) {
            if (c != L' ' && c != L'\t') {
                return bad(L"text after a quoted argument");
            }
        } else {
            current += c;
        }
    }
    return true;
}

// A call whose interface, function or argument count does not match gives an empty list, not an
// error; runScriptCall refuses it for the same reasons and says why.
std::vector<std::wstring> filesScriptCallWrites(const ScriptCall& call) {
    std::vector<std::wstring> files;
    FPInterfaceDesc* desc = findInterface(call.interfaceName);
    const FunctionID fid = desc ? desc->FindFn(call.functionName.c_str()) : -1;
    const FPFunctionDef* def = fid < 0 ? nullptr : desc->GetFnDef(fid);
    if (!def || def->params.size() != call.arguments.size()) {
        return files;
    }
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        if (def->params[i].writes && !call.arguments[i].empty()) {
            files.push_back(call.arguments[i]);
        }
    }
    return files;
}

// Every argument is converted before the function is called, so a bad argument anywhere means that
// it does not run at all.
bool runScriptCall(const ScriptCall& call, FPValue& result, std::wstring* error) {
    auto fail = [&](const std::wstring& why) {
        if (error) {
            *error = call.interfaceName + L"." + call.functionName + L": " + why;
        }
        return false;
    };
    FPInterfaceDesc* desc = findInterface(call.interfaceName);
    if (!desc) {
        return fail(L"no interface named \"" + call.interfaceName + L"\"");
    }
    const FunctionID fid = desc->FindFn(call.functionName.c_str());
    const FPFunctionDef* def = fid < 0 ? nullptr : desc->GetFnDef(fid);
    if (!def) {
        return fail(L"no such function");
    }
    if (def->params.size() != call.arguments.size()) {
        return fail(L"takes " + std::to_wstring(def->params.size()) + L" argument(s), " +
                    std::to_wstring(call.arguments.size()) + L" given");
    }
    FPParams params;
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        const std::wstring& a = call.arguments[i];
        const FPParamDef& p = def->params[i];
        FPValue v;
        double number = 0;
        // The exact type is compared, not its kind, so a parameter of a type not listed here is
        // refused in the last branch.
        if (p.type == TYPE_BOOL) {
            if (a != L"true" && a != L"false" && a != L"1" && a != L"0") {
                return fail(L"argument " + std::wstring(p.internal_name) + L" must be true, false, 1 or 0");
            }
            v.LoadBool(a == L"true" || a == L"1");
        } else if (p.type == TYPE_INT) {
            // The same limits as in setPropertyFromText keep the cast to int defined.
            if (!wholeNumber(a, number) || number != std::floor(number) || std::fabs(number) > 2147483647.0) {
                return fail(L"argument " + std::wstring(p.internal_name) + L" must be a whole number");
            }
            v.LoadInt(static_cast<int>(number));
        } else if (p.type == TYPE_FLOAT) {
            if (!wholeNumber(a, number)) {
                return fail(L"argument " + std::wstring(p.internal_name) + L" must be a number");
            }
            v.LoadFloat(static_cast<float>(number));
        } else if (p.type == TYPE_STRING || p.type == TYPE_FILENAME) {
            // a refers into call.arguments, so the characters outlive the call made below.
            v.LoadString(a.c_str(), p.type);
        } else if (p.type == TYPE_INODE) {
            // A node by its name in the scene.
            INode* node = findNodeByName(a);
            if (!node) {
                return fail(L"argument " + std::wstring(p.internal_name) + L": no node named \"" + a + L"\"");
            }
            v.LoadNode(node);
        } else if (p.type == TYPE_OBJECT) {
            // A node's object by the node's name: the base object, under its modifiers.
            INode* node = findNodeByName(a);
            Object* obj = node ? node->GetObjectRef() : nullptr;
            // Objects can be stacked, so the walk goes on until one is not derived. A null obj
            // also ends it, since dynamic_cast of null is null, and the test below then reports a
            // node that was not found or holds no object.
            while (auto* derived = dynamic_cast<IDerivedObject*>(obj)) {
                obj = derived->GetObjRef();
            }
            if (!obj) {
                return fail(L"argument " + std::wstring(p.internal_name) + L": no node named \"" + a + L"\" holding an object");
            }
            v.LoadObject(obj);
        } else {
            return fail(L"argument " + std::wstring(p.internal_name) + L" cannot be given as text");
        }
        params.params.Append(1, &v);
    }
    std::wstring why;
    const FPStatus status = callFunction(call.interfaceName, call.functionName, params, result, &why);
    if (status != FPS_OK) {
        // The callee's own reason is preferred; the general text stands in when it gave none.
        return fail(why.empty() ? L"the call failed" : why);
    }
    return true;
}

// Goes by the exact type, so nodes, objects and points come out as undefined. A null string shows
// as an empty pair of quotes, and quotes inside a string are not escaped.
std::wstring valueText(const FPValue& value) {
    switch (value.type) {
    case TYPE_INT: return std::to_wstring(value.i);
    case TYPE_BOOL: return value.i ? L"true" : L"false";
    case TYPE_FLOAT: return num(value.f);
    case TYPE_STRING:
    case TYPE_FILENAME: return L"\"" + std::wstring(value.s ? value.s : L"") + L"\"";
    case TYPE_VALUE: return value.v ? std::wstring(value.v->ClassName()) : L"undefined";
    default: return L"undefined";
    }
}

} // namespace host
