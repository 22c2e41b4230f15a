#pragma once
// The files a render writes: whether each can be written, and the job folder that confines a
// render node's job.
#include <string>

namespace host {

// Why the file cannot be written, or empty when it can: a missing folder, a folder in the
// file's place, a device or socket, a file or folder without write permission. Creates, opens
// and changes nothing.
std::wstring outputFileProblem(const std::wstring& path);

// The job folder of a render node's job (3dsmaxcmd -jobFolder); empty: none. Set once at
// start-up, before the plug-ins load; only read afterwards.
void setJobFolder(const std::wstring& folder);
std::wstring jobFolder();

// Why a job may not write path, or empty when it may (always empty without a job folder): the
// path, with every link followed (a link to a missing file too), lies outside the job folder,
// or it names something other than a regular file. Creates, opens and changes nothing.
std::wstring jobFolderProblem(const std::wstring& path);

} // namespace host
