#include "Scripting.h"

#include "ClassDesc.h"

namespace host {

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
    wchar_t buf[32];
    swprintf(buf, 32, L"%g", v);
    return buf;
}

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
    default:
        if (error) {
            *error = L"property \"" + name + L"\" has a type scripts cannot read";
        }
        return false;
    }
}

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
        const double v = from == PbKind::Float ? value.f : value.i;
        if (pd.has_range && (v < pd.range_low || v > pd.range_high)) {
            return fail(L"value " + num(v) + L" outside " + num(pd.range_low) + L" .. " + num(pd.range_high));
        }
        ok = k == PbKind::Float ? pb->SetValue(id, t, static_cast<float>(v), tabIndex) : pb->SetValue(id, t, static_cast<int>(v), tabIndex);
    } else if (k == PbKind::Point3 || k == PbKind::Point4) {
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
    } else {
        return fail(L"scripts cannot set this type");
    }
    return ok ? true : fail(L"the value was refused");
}

} // namespace host
