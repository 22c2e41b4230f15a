#pragma once
// The install run: writes the payload into every ticked target slot, logging each failure.
#include <string>

namespace Nuvela::Installer {

struct InstallState;
struct SystemTests;
class Payload;

// Adds the requirement line when the system fails the operating-system tests, then runs the
// install.
void prepareResult(InstallState& state, const Payload& payload, const SystemTests& system);

void runInstall(InstallState& state, const Payload& payload);

// Everything one host version needs, into folder (ending in a separator).
void installForMax(InstallState& state, const Payload& payload, int slot, const std::wstring& folder,
                   bool withHost = false);
// The render node, into folder (ending in a separator).
void installNodeServer(InstallState& state, const Payload& payload, const std::wstring& folder);

// Writes one resource to path through a temporary file renamed into place; every failure
// (folders, open, write, sync, close, rename) adds one line to the error log and leaves any
// existing file at path whole.
void writeResourceFile(InstallState& state, const Payload& payload, int id, const std::wstring& path, bool overwrite);

// Creates the missing parent folders of a file path ('\' counts as '/').
bool createFoldersForFile(const std::wstring& path);

// Deletes one file of an older release when it exists.
void removeObsoleteFile(InstallState& state, const std::wstring& path);

// The text and colour of the result page.
struct ResultText {
    std::wstring text;
    bool failed = false;
};
ResultText resultText(const InstallState& state);

inline constexpr const wchar_t* SUCCESS_TEXT = L"Nuvela Renderer was successfully installed on your computer";

} // namespace Nuvela::Installer
