// The window shell: everything between the page and the command dispatcher.
//
// Owns the compiled-in configuration (config.hpp), the built-in page files and
// their serving rule (assets.hpp), the access list for the shell's own
// operations (access.hpp), the link opener's address rule (open_rule.hpp), the
// bridge's request handling (bridge.hpp), event delivery texts (events.hpp) and
// the origin lock (origin.hpp). These are portable and run on plain values.
//
// webkitgtk/ is the only GTK + WebKitGTK code: the application builder, the
// window and web view, the private URI scheme, the script-message transport
// and the event sink. All of it runs on the main thread (the GTK loop); the
// one exception is the event sink's emit, which any thread may call and which
// hands the delivery to the main thread.
#pragma once

#include "shell/access.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/open_rule.hpp"
#include "shell/origin.hpp"
