// Where the program keeps its files: folders of the user's own, and the
// program's own folder. Each platform supplies these in paths_<platform>.cpp
// (Linux: the XDG base directories; Windows: the local application data folder).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace lorvane {

// The folder the running executable was loaded from; empty when the system
// cannot tell.
std::filesystem::path executable_dir();

// The one place the program's own folders come from; nothing else reads HOME,
// XDG_DATA_HOME or LOCALAPPDATA for them. A folder is always an absolute path:
// where none can be found the answer is an error that says why, never a
// folder relative to wherever the program was started.

// The user's home folder. Linux: $HOME when it is an absolute path, else the home
// the user database gives this user. Windows: the user's profile folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> home_dir();

// Lorvane's folder for data that lasts ($XDG_DATA_HOME/lorvane, else
// home_dir()/.local/share/lorvane; %LOCALAPPDATA%\Lorvane, else the local
// application data known folder's Lorvane), not created here.
[[nodiscard]] std::expected<std::filesystem::path, std::string> data_dir();

// A new folder that only this user can enter (mode 0700), below the user's
// runtime folder where there is one, else below data_dir(); below `root`
// when one is given. Its name starts with `prefix`. On Linux it holds a file
// naming its owner (our pid and start time) for remove_stale_private_dirs.
// The error is a text for the user.
[[nodiscard]] std::expected<std::filesystem::path, std::string>
make_private_dir(const std::string& prefix, const std::filesystem::path& root = {});

// Removes the folders make_private_dir made with `prefix` below the same root
// whose owner process is gone (a killed capture leaves its folder). Linux:
// only real folders of this user, never through a link; a folder without an
// owner file counts as stale once it is a minute old. Windows: nothing (a
// capture's folder there is removed by its own stop). Best effort, no error.
void remove_stale_private_dirs(const std::string& prefix, const std::filesystem::path& root = {});

// Whether `path` is a program we may run. Linux: a regular file that it and
// the folder holding it (as named, and where a link leads) belong to this user
// or root and that neither is writable by group or others. Windows: a regular
// file that it and its folder (as named, and where a link leads) can be
// changed by no one but this user, SYSTEM, the Administrators and
// TrustedInstaller, as their owners and access lists say.
bool is_trusted_program(const std::filesystem::path& path);

} // namespace lorvane
