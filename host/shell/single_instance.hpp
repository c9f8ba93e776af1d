#pragma once

// One program per data folder: a second start on the same books brings the running program's
// window forward and ends, so that no two windows keep lists of their own and each run the
// day's backup. Each backend holds the name its own way (GTK: a GApplication's unique bus
// name; Windows: a named mutex, and the window carries the name for the second start to find).

#include <string>
#include <string_view>

namespace shell {

// The instance's name for `data_dir`: `identifier` (a reverse-DNS name) with one more element
// made of a hash of the folder's path, so that it is a valid application id and bus name. The
// same folder, however it is spelled (".." and "." steps, a trailing separator, a link to it),
// gives the same name; another folder, another name.
std::string instance_name(std::string_view identifier, std::string_view data_dir);

}  // namespace shell
