/*
 * Checks the page's arguments for the open and save dialogs and wraps a supplied runner, which
 * shows the dialog, into two shell operations. Each call is parsed into a request first, so the
 * runner sees only texts and lists within the limits below. The two operations share one flag,
 * which keeps a second dialog from opening over the first. A separate helper turns the chosen
 * path, or its absence, into the value for the page.
 */
#include "shell/file_dialog.hpp"

#include "common/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace lorvane::shell {
namespace {

// The text limits count bytes, not characters, so a title in a script that takes three bytes a
// letter in UTF-8 holds at most 66 of them.
constexpr std::size_t max_title = 200;
constexpr std::size_t max_file_name = 255;
constexpr std::size_t max_filters = 8;
constexpr std::size_t max_extensions = 16;
constexpr std::size_t max_extension = 12;

std::string bad(std::string_view operation, std::string_view key, std::string_view expected) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, operation, expected);
}

// Letters and digits only: "png" passes, while ".png", "*.png" and "*" do not.
bool is_extension(std::string_view text) {
    return !text.empty() && text.size() <= max_extension && std::ranges::all_of(text, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// Keeps a suggested name from pointing into another folder, by refusing both kinds of slash on
// every platform as well as "." and "..". The cast matters in the control-character test: where
// char is signed, the bytes of non-ASCII letters are negative and would count as below 0x20.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name.size() <= max_file_name && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string_view::npos &&
           std::ranges::none_of(name, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::expected<std::vector<FileFilter>, std::string> parse_filters(const Json& args, std::string_view operation) {
    std::vector<FileFilter> filters;
    const auto found = args.find("filters");
    // Absent, null and an empty list all mean no filters, and none is an error.
    if (found == args.end() || found->is_null()) {
        return filters;
    }
    const auto expected =
        fmt::format("expected at most {} filters {{name, extensions: [letters and digits]}}", max_filters);
    if (!found->is_array() || found->size() > max_filters) {
        return std::unexpected(bad(operation, "filters", expected));
    }
    for (const auto& item : *found) {
        // Members are looked up only in an object; for any other item both iterators are set to
        // its end, and the check below refuses it on its first condition.
        const auto name = item.is_object() ? item.find("name") : item.end();
        const auto extensions = item.is_object() ? item.find("extensions") : item.end();
        // The order matters: each iterator is compared with the end before it is used, and the
        // type is tested before get_ref, which throws on a mismatch. A filter needs at least one
        // extension, and its name shares the title's limit.
        if (!item.is_object() || name == item.end() || !name->is_string() ||
            name->get_ref<const std::string&>().size() > max_title || extensions == item.end() ||
            !extensions->is_array() || extensions->empty() || extensions->size() > max_extensions) {
            return std::unexpected(bad(operation, "filters", expected));
        }
        FileFilter filter{.name = name->get<std::string>(), .extensions = {}};
        for (const auto& extension : *extensions) {
            if (!extension.is_string() || !is_extension(extension.get_ref<const std::string&>())) {
                return std::unexpected(bad(operation, "filters", expected));
            }
            filter.extensions.push_back(extension.get<std::string>());
        }
        filters.push_back(std::move(filter));
    }
    return filters;
}

} // namespace

// A null member counts as absent, and unknown members are ignored. The first bad member ends the
// parsing with an error that names it and the operation.
std::expected<FileDialogRequest, std::string> parse_file_dialog(const Json& args, bool save) {
    const std::string_view operation = save ? save_file_operation : open_file_operation;
    if (!args.is_object()) {
        return std::unexpected(fmt::format("invalid args for command `{}`: expected an object", operation));
    }
    FileDialogRequest request{.save = save, .title = {}, .file_name = {}, .filters = {}};
    if (const auto title = args.find("title"); title != args.end() && !title->is_null()) {
        if (!title->is_string() || title->get_ref<const std::string&>().size() > max_title) {
            return std::unexpected(
                bad(operation, "title", fmt::format("expected a text of at most {} bytes", max_title)));
        }
        request.title = title->get<std::string>();
    }
    if (const auto name = args.find("file_name"); name != args.end() && !name->is_null()) {
        // An open dialog refuses a file name outright instead of ignoring it, so the caller learns
        // of the mistake.
        if (!save || !name->is_string() || !is_plain_file_name(name->get_ref<const std::string&>())) {
            return std::unexpected(
                bad(operation, "file_name",
                    save ? "expected a file name without a folder" : "only a save dialog takes a file name"));
        }
        request.file_name = name->get<std::string>();
    }
    auto filters = parse_filters(args, operation);
    if (!filters) {
        return std::unexpected(std::move(filters.error()));
    }
    request.filters = std::move(*filters);
    return request;
}

ShellOperations make_file_dialog_operations(FileDialogRunner run) {
    // Held by shared pointer so that copies of either operation still see the same flag. It is a
    // plain bool without a lock, which relies on both operations being called on one thread, as
    // the bridge does by giving them Lane::caller.
    const auto open = std::make_shared<bool>(false); // shared by both operations
    const auto operation = [run = std::move(run), open](bool save) -> ShellOperation {
        return [run, open, save](const Json& args) -> std::expected<Json, std::string> {
            auto request = parse_file_dialog(args, save);
            if (!request) {
                return std::unexpected(std::move(request.error()));
            }
            // Reached when a call arrives before `run` has returned, for example from an event
            // loop that turns while the dialog is up. Since parsing comes first, bad arguments are
            // reported as such even then.
            if (*open) {
                return std::unexpected(std::string(file_dialog_busy_text));
            }
            *open = true;
            auto answer = run(*request);
            *open = false;
            return answer;
        };
    };
    ShellOperations operations;
    operations.emplace(open_file_operation, operation(false));
    operations.emplace(save_file_operation, operation(true));
    return operations;
}

// A null pointer stands for no chosen path and becomes JSON null, a success and not an error. A
// path that is not UTF-8 is refused here because JSON text cannot carry it, and a repaired path
// would name a different file.
std::expected<Json, std::string> file_dialog_answer(const std::string* path) {
    if (path == nullptr) {
        return Json(nullptr);
    }
    if (!is_valid_utf8(*path)) {
        return std::unexpected(std::string("the chosen file's path is not UTF-8 text, which the window cannot pass on: "
                                           "rename the file or its folder"));
    }
    return Json(*path);
}

} // namespace lorvane::shell
