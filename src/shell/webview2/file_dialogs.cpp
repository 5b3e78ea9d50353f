// The file dialogs (shell/file_dialog.hpp) as the system's common dialogs,
// modal on the window; their own loop keeps the window's messages flowing.
#include "common/win32/handles.hpp"
#include "shell/file_dialog.hpp"
#include "shell/webview2/state.hpp"

#include <commdlg.h>

#include <string>

namespace lorvane::shell {
namespace {

// "name\0*.csv;*.json\0...\0\0", then every file; the extensions are letters
// and digits only, so no pattern can hold a separator.
std::wstring filter_text(const std::vector<FileFilter>& filters) {
    if (filters.empty()) {
        return {};
    }
    std::wstring text;
    const auto add = [&text](std::wstring_view name, std::wstring_view patterns) {
        text.append(name).push_back(L'\0');
        text.append(patterns).push_back(L'\0');
    };
    for (const auto& filter : filters) {
        std::wstring patterns;
        for (const auto& extension : filter.extensions) {
            patterns += (patterns.empty() ? L"*." : L";*.") + win32::widen(extension);
        }
        add(win32::widen(filter.name), patterns);
    }
    add(L"所有文件", L"*.*");
    text.push_back(L'\0');
    return text;
}

std::expected<Json, std::string> run_file_dialog(const AppState& state, const FileDialogRequest& request) {
    constexpr DWORD path_room = 32768; // the longest path Windows takes
    std::wstring path(path_room, L'\0');
    const auto suggested = win32::widen(request.file_name);
    path.replace(0, suggested.size(), suggested);
    const auto filters = filter_text(request.filters);
    const auto title = win32::widen(request.title);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = state.window;
    dialog.lpstrFilter = filters.empty() ? nullptr : filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = path_room;
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    // No folder change for the program, no links followed into other files; the user
    // is asked before a file is replaced, and the page then replaces it.
    dialog.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                   (request.save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    const BOOL chosen = request.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    if (chosen == FALSE) {
        if (const DWORD error = CommDlgExtendedError(); error != 0) {
            return std::unexpected("the file dialog failed (error " + std::to_string(error) + ")");
        }
        return file_dialog_answer(nullptr);
    }
    path.resize(path.find(L'\0'));
    const std::string text = win32::narrow(path);
    if (win32::widen(text) != path) {
        // A name the conversion had to mend would name another file.
        return std::unexpected(std::string("the chosen file's path holds characters the window cannot pass on: "
                                           "rename the file or its folder"));
    }
    return file_dialog_answer(&text);
}

} // namespace

ShellOperations file_dialog_operations(AppState& state) {
    return make_file_dialog_operations(
        [&state](const FileDialogRequest& request) { return run_file_dialog(state, request); });
}

} // namespace lorvane::shell
