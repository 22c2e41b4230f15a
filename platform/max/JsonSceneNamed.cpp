/*
 * Turns names in a scene file into materials, maps and objects, making each dictionary entry at
 * most once. readNamedObjects first points docs at the dictionaries the file has, then asks named
 * for each entry. While one entry is being made, a name inside it leads through reference back to
 * named, so what an entry uses is finished before the entry itself. Later lookups get the finished
 * object from made_.
 */
#include <algorithm>

#include "JsonSceneLoader.h"

namespace host::jsonscene {

ReferenceTarget* Loader::reference(const json& v, SClass_ID sclass) {
    if (v.is_string()) {
        const std::string key = v.get<std::string>();
        const bool isMtl = sclass == MATERIAL_CLASS_ID;
        if (!isMtl && sclass != TEXMAP_CLASS_ID) {
            // Only materials and maps are shared by name; "objects" are for nodes to hold.
            const json* objects = docs[size_t(Dict::Objects)];
            const bool inObjects = objects && objects->is_object() && objects->contains(key);
            fail(L"expected an object with a \"class\", not a name" +
                 (inObjects ? L": " + quotedExcerpt(key) + L" of \"objects\" is for nodes to hold" : std::wstring()));
        }
        if (ReferenceTarget* t = named(key, isMtl ? Dict::Materials : Dict::Maps)) {
            return t;
        }
        fail(L"no " + std::wstring(isMtl ? L"material" : L"map") + L" named " + quotedExcerpt(key));
    }
    return object(v, sclass);
}

ReferenceTarget* Loader::named(const std::string& key, Dict d) {
    auto& made = made_[size_t(d)];
    if (const auto it = made.find(wide(key)); it != made.end()) {
        return it->second;
    }
    const json* dict = docs[size_t(d)];
    if (!dict || !dict->is_object() || !dict->contains(key)) {
        return nullptr;
    }
    const bool isMtl = d == Dict::Materials;
    const std::string where = std::string(dictKey(d)) + "." + key;
    // An entry still being made is not in made_ yet, so a chain that leads back to it arrives
    // here. The text compared includes the dictionary: maps.wood and materials.wood may share a
    // name without counting as a loop.
    if (std::find(making_.begin(), making_.end(), where) != making_.end()) {
        fail(quotedExcerpt(key) + L" uses itself");
    }
    if (making_.size() >= static_cast<size_t>(kMaxNesting)) {
        fail(L"maps and materials name each other more than " + std::to_wstring(kMaxNesting) + L" deep");
    }
    making_.push_back(where);
    Path outer = path_;
    // Errors inside the entry name its own place, such as maps.wood, not the place that used the
    // name. The block below must end before the outer path is put back, because the scopes'
    // destructors would cut that path short.
    path_ = Path();
    {
        auto s1 = path_.key(dictKey(d));
        auto s2 = path_.key(key);
        const json& j = (*dict)[key];
        ReferenceTarget* t = object(j, d == Dict::Objects ? 0 : isMtl ? MATERIAL_CLASS_ID : TEXMAP_CLASS_ID);
        if (auto* mb = dynamic_cast<MtlBase*>(t); mb && !j.contains("name")) {
            mb->SetName(wide(key));
        }
        made[wide(key)] = t;
    }
    path_ = outer;
    making_.pop_back();
    return made[wide(key)];
}

void readNamedObjects(Loader& ld, json& doc) {
    constexpr Loader::Dict kDicts[] = {Loader::Dict::Maps, Loader::Dict::Materials, Loader::Dict::Objects};
    for (const Loader::Dict d : kDicts) {
        const char* key = Loader::dictKey(d);
        if (!doc.contains(key)) {
            continue;
        }
        auto s = ld.path_.key(key);
        ld.requireObject(doc[key], L"objects by name");
        // A pointer into doc, not a copy: named reads through it for as long as names are looked
        // up, so doc must outlive that.
        ld.docs[size_t(d)] = &doc[key];
    }
    for (const Loader::Dict d : kDicts) {
        if (const json* dict = ld.docs[size_t(d)]) {
            for (auto it = dict->begin(); it != dict->end(); ++it) {
                ld.named(it.key(), d);
            }
        }
    }
}

} // namespace host::jsonscene
