#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Nuvela::Win {

// Root keys of the registry.
enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

enum class RegistryType { String, Dword };

// A value as the registry holds it: a string is UTF-16LE text with its terminating zero,
// a number is 4 bytes little-endian.
struct RegistryValue {
    RegistryType type = RegistryType::String;
    std::vector<std::uint8_t> data;

    static RegistryValue fromString(const std::wstring& text);
    static RegistryValue fromDword(std::uint32_t number);
};

// Decodes UTF-16LE bytes up to the first zero character (or the end); unpaired
// surrogates decode to U+FFFD.
std::wstring decodeUtf16(const std::uint8_t* bytes, std::size_t size);

// The text store of the registry, one value a line:
//     HKLM\SOFTWARE\Nuvela\developmentVer=1
//     HKCU\SOFTWARE\Nuvela\folder="C:\Nuvela"
// The part before the first '=' is root, key path and value name, separated by '\'; the root
// is HKLM, HKCU, HKCR or HKU (or its long HKEY_ form). The value is a 32-bit number when it
// is a decimal number (-2147483648 to 4294967295), 0x followed by 1 to 8 hex digits, or
// dword: followed by 1 to 8 hex digits; it is a string when quoted ("..." where \" stands
// for a quote and a doubled backslash for one backslash) or when it is any other text.
// Blank lines and lines starting with '#' or ';' are ignored. Names compare without regard to ASCII case; a later line overrides an earlier one.
class RegistryStore {
public:
    // Parses the text of a store. Malformed lines are skipped; each adds one message
    // "line <n>: <problem>" to problems when given.
    static RegistryStore parse(const std::string& text, std::vector<std::string>* problems = nullptr);

    // Loads a store file. A missing file gives an empty store without a problem; a file that
    // exists but cannot be read gives an empty store and one problem.
    static RegistryStore load(const std::string& path, std::vector<std::string>* problems = nullptr);

    // True when the key holds a value or has a sub-key with values.
    bool keyExists(RegistryRoot root, const std::wstring& keyPath) const;

    // The value, or null when the key or the value does not exist. keyPath uses '\'.
    const RegistryValue* find(RegistryRoot root, const std::wstring& keyPath, const std::wstring& name) const;

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        RegistryRoot root;
        std::wstring key;  // folded to lower case
        std::wstring name; // folded to lower case
        RegistryValue value;
    };
    std::vector<Entry> entries_;
};

// A value of at most 4 bytes as a little-endian 32-bit number, whatever its type (a string
// "1" is the number of its bytes); false for a longer value.
bool registryNumber(const RegistryValue& value, std::uint32_t& number);

// The developer-mode switch: the value "developmentVer" under HKLM\SOFTWARE\Nuvela, on when it
// reads (as registryNumber reads it) as DEVELOPER_MODE_NUMBER.
inline constexpr wchar_t DEVELOPER_MODE_KEY[] = L"SOFTWARE\\Nuvela";
inline constexpr wchar_t DEVELOPER_MODE_VALUE[] = L"developmentVer";
inline constexpr int DEVELOPER_MODE_NUMBER = 1;
// Whether the switch's value (null when there is none) turns developer mode on.
bool developerModeOn(const RegistryValue* value);

// A value the platform's own registry holds about the machine, which the store does not
// keep: the processor's name (HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\0,
// ProcessorNameString). False for any other value, and when the system does not tell.
bool systemRegistryValue(RegistryRoot root, const std::wstring& keyPath, const std::wstring& name, RegistryValue& value);

// File of the store: the value of NUVELA_REGISTRY when set, else
// <home>/.config/nuvela/registry. Empty when no home folder can be found.
std::string registryFilePath();

} // namespace Nuvela::Win
