#pragma once

// Cases that change what the process sees of the file system (a small or read-only tmpfs
// mounted over a folder) run in a forked child, in a mount namespace of its own, so nothing is
// mounted where the rest of the machine can see it. POSIX only.

#include <functional>
#include <optional>
#include <string>

namespace robustness {

// "WHAT: " and the text of errno.
std::string errno_text(const char* what);

// Makes the mounts of this process its own: root directly, anyone else through a user namespace.
// Answers why not when the system refuses.
std::optional<std::string> enter_private_mounts();

// Runs `body` in a forked child and answers what it returned, followed by "child ended
// abnormally\n" when it did not exit cleanly. An exception in `body` becomes "error exception: ...".
std::string run_forked(const std::function<std::string()>& body);

}  // namespace robustness
