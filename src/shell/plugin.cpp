/*
 * Builds named operations as closures: one opens links, the others report the application's
 * identity. Once gated, an open request passes the click check, then the argument and address
 * checks, and only then reaches the injected opener; a failed stage ends it with an error text.
 * gate_open must run after the plug-in's operations are in the table, or it finds nothing to wrap.
 */
#include "shell/plugin.hpp"

#include "common/log.hpp"

namespace lorvane::shell {
namespace {

std::expected<Json, std::string> open_address(const AddressOpener& opener, const Json& args) {
    const auto url = args.is_object() ? args.find("url") : args.end();
    if (!args.is_object() || url == args.end() || !url->is_string()) {
        return std::unexpected("invalid args `url` for command `" + std::string(open_operation) +
                               "`: a text address is required");
    }
    const auto& address = url->get_ref<const std::string&>();
    if (!is_openable_address(address)) {
        return std::unexpected("the address " + address + " is not allowed by the shell's open rule");
    }
    if (auto opened = opener(address); !opened) {
        return std::unexpected(std::move(opened.error()));
    }
    return Json(nullptr);
}

} // namespace

Plugin make_shell_plugin(const ShellPluginConfig& config, AddressOpener opener) {
    // The page script is set whatever the configuration says; only the operation depends on
    // `config.open`.
    Plugin plugin{.page_script = std::string(link_opener_script()), .operations = {}};
    if (config.open) {
        plugin.operations.emplace(
            open_operation, [opener = std::move(opener)](const Json& args) { return open_address(opener, args); });
    }
    return plugin;
}

ShellOperation require_user_action(ShellOperation operation, std::function<bool(const Json& args)> user_asked) {
    return [operation = std::move(operation),
            user_asked = std::move(user_asked)](const Json& args) -> std::expected<Json, std::string> {
        // Asked before the operation runs, and asking may use something up: with the click gate, a
        // click is spent even if the operation then fails, so another try needs another click.
        if (!user_asked(args)) {
            return std::unexpected(std::string(no_user_action_text));
        }
        return operation(args);
    };
}

ShellOperation gate_open(ShellOperations& operations, LinkClickGate& gate) {
    const auto open = operations.find(open_operation);
    if (open == operations.end()) {
        return {};
    }
    // The table's entry and the returned copy refer to the same gate, so a click used through one
    // is gone for the other. The gate must outlive both.
    open->second = require_user_action(std::move(open->second), [&gate](const Json& args) {
        const auto url = args.is_object() ? args.find("url") : args.end();
        // A missing or non-text url stops here, before `take`, and leaves the click unused.
        return url != args.end() && url->is_string() &&
               gate.take(url->get_ref<const std::string&>(), LinkClickGate::Clock::now());
    });
    return open->second;
}

void follow_link(const ShellOperation& open, const std::string& address) {
    // Calling an empty std::function would throw, and gate_open returns one when the table has no
    // `open`.
    if (!open) {
        log::get(log::root).info("{} not opened: the shell has no `open`", address);
        return;
    }
    if (auto opened = open(Json{{"url", address}}); !opened) {
        log::get(log::root).info("{}: {}", address, opened.error());
    }
}

ShellOperations app_operations(const Identity& identity) {
    // Each closure owns its text, so the table may outlive `identity`.
    const auto fact = [](std::string value) {
        return [value = std::move(value)](const Json&) -> std::expected<Json, std::string> { return Json(value); };
    };
    ShellOperations operations;
    operations.emplace("core:app|name", fact(identity.product_name));
    operations.emplace("core:app|version", fact(identity.version));
    operations.emplace("core:app|identifier", fact(identity.identifier));
    return operations;
}

} // namespace lorvane::shell
