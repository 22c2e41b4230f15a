#pragma once
// The host's common file dialogs with the chosen filter. A scripted answer queued by a test
// (path and filter) is taken first; otherwise the platform's file dialog answers, and the
// filter is the first one whose pattern matches the chosen name (else the initial one).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MaxWin.h"

struct FileDialogChoice {
    std::wstring caption;
    std::wstring initialName;
    // Pairs of description and pattern ("*.nmesh", or several joined by ';').
    std::vector<std::pair<std::wstring, std::wstring>> filters;
    // The filter chosen (0-based): in, the one shown first; out, the one the user chose.
    int filterIndex = 0;
    HWND owner = nullptr;
};

// Answers the chosen path, or an empty path (and filterIndex -1) when cancelled.
std::wstring GetSaveFileName(FileDialogChoice& dialog);
std::wstring GetOpenFileName(FileDialogChoice& dialog);

// Filter pairs from a host file-types text: "Desc|*.a;*.b|Desc2|*.c|".
std::vector<std::pair<std::wstring, std::wstring>> parseFileTypes(const std::wstring& types);

namespace host {
// The next file dialog answers with this path and filter; nullopt cancels it.
void queueFileDialogAnswer(std::optional<std::pair<std::wstring, int>> answer);
void clearFileDialogAnswers();
// Every file dialog shown so far, oldest first (as asked, before the answer).
std::vector<FileDialogChoice> fileDialogsShown();
} // namespace host
