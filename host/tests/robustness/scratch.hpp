#pragma once

#include "fixture.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace robustness {

using test::TempDir;
using test::exact;
using test::RawDb;
using test::read_file;
using test::write_file;

// Every entry below `folder`, by relative name, with a file's bytes (a folder shows as "<dir>"):
// comparing two of these shows a changed file and any stray temporary.
std::map<std::string, std::string> snapshot(const std::string& folder);

}  // namespace robustness
