// Which addresses the link opener hands to the desktop's default handler.
// Pure; any thread.
#pragma once

#include <string_view>

namespace lorvane::shell {

// The address matches ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+ : mail,
// telephone and web addresses only, never a local file or a script address.
bool is_openable_address(std::string_view address);

} // namespace lorvane::shell
