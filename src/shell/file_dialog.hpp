// The file dialogs the page may ask for: "plugin:dialog|open" (a file to read)
// and "plugin:dialog|save" (where to write one). The page names the dialog's
// title, a suggested file name and the kinds of file it offers; the answer is
// the path the user chose, or null when they cancelled. Only the user's own
// choice in the platform's dialog yields a path, so a script alone cannot pick
// one. This part, the arguments, is the same on every platform.
#pragma once

#include "common/json.hpp"
#include "shell/bridge.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvane::shell {

inline constexpr std::string_view open_file_operation = "plugin:dialog|open";
inline constexpr std::string_view save_file_operation = "plugin:dialog|save";

inline constexpr std::string_view file_dialog_busy_text = "a file dialog is already open: finish it first";

struct FileFilter {
    std::string name;                    // what the user reads, e.g. "采集文件"
    std::vector<std::string> extensions; // without the dot: "csv", "json"
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string file_name; // save: the suggested name
    std::vector<FileFilter> filters;
};

// {title, file_name?, filters?: [{name, extensions: [...]}]}: texts of a bounded
// length, file names without a folder, extensions of letters and digits only (they
// become patterns); an error text naming the argument otherwise.
[[nodiscard]] std::expected<FileDialogRequest, std::string> parse_file_dialog(const Json& args, bool save);

// Shows the platform's dialog for a checked request; answers as file_dialog_answer.
using FileDialogRunner = std::function<std::expected<Json, std::string>(const FileDialogRequest& request)>;

// Both operations over `run`: the arguments checked before a dialog opens, and
// one dialog at a time (its loop still answers the page, so a second call would
// stack a second dialog; it is refused with file_dialog_busy_text). For the
// window's thread only.
ShellOperations make_file_dialog_operations(FileDialogRunner run);

// The dialog's answer: the path as text, or null when the user chose none. A
// path that is not UTF-8 cannot travel to the page, and is said so.
[[nodiscard]] std::expected<Json, std::string> file_dialog_answer(const std::string* path);

} // namespace lorvane::shell
