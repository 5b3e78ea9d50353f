#include "shell/content_policy.hpp"

namespace lorvane::shell {
namespace {

// "'self'" and each hash. A hash covers an element only: the page has no
// inline handlers or style attributes, so no 'unsafe-hashes'.
std::string sources(std::span<const std::string_view> hashes) {
    std::string list = "'self'";
    for (const std::string_view hash : hashes) {
        list += " '";
        list += hash;
        list += "'";
    }
    return list;
}

} // namespace

std::string content_security_policy(std::span<const std::string_view> inline_scripts,
                                    std::span<const std::string_view> inline_styles) {
    return "default-src 'self'; script-src " + sources(inline_scripts) + "; style-src " + sources(inline_styles) +
           "; img-src 'self'; font-src 'self'; connect-src 'self'; media-src 'none'; object-src 'none'; "
           "frame-src 'none'; child-src 'none'; worker-src 'none'; manifest-src 'none'; base-uri 'none'; "
           "form-action 'none'; frame-ancestors 'none'";
}

} // namespace lorvane::shell
