// The dispatch fuzzer's dictionary (fuzz/dispatch.dict) names every command of the table and
// every argument key the core reads (args.text("..."), args.integer("..."), ...), so a command
// or key added later is fuzzed past its name too.
#include "commands/dispatch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The dictionary's entries as written, quotes and escapes included ("\"id\":" for the key id).
std::set<std::string> dictionary_entries() {
    std::set<std::string> entries;
    std::istringstream lines(read_text(EXPENSES_FUZZ_DICT));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.front() == '"') entries.insert(line);
    }
    return entries;
}

std::string missing_text(const std::set<std::string>& missing) {
    std::string text;
    for (const std::string& entry : missing) text += "\n  " + entry;
    return text;
}

TEST(FuzzDictionary, NamesEveryCommand) {
    const std::set<std::string> entries = dictionary_entries();
    std::set<std::string> missing;
    for (std::string_view name : expenses::command_names()) {
        const std::string entry = "\"" + std::string(name) + "\"";
        if (!entries.contains(entry)) missing.insert(entry);
    }
    EXPECT_TRUE(missing.empty()) << "commands missing from " << EXPENSES_FUZZ_DICT << ":" << missing_text(missing);
}

TEST(FuzzDictionary, NamesEveryArgumentKey) {
    const std::set<std::string> entries = dictionary_entries();
    // A key read from the argument object, by ArgReader or by a reader of its own over it.
    const std::regex read_key(R"re(\bargs\.[a-z_]+\("([a-z0-9_]+)"\))re");
    std::set<std::string> keys, missing;
    for (const auto& file : fs::recursive_directory_iterator(EXPENSES_CORE_DIR)) {
        if (file.path().extension() != ".cpp" && file.path().extension() != ".hpp") continue;
        const std::string source = read_text(file.path());
        for (std::sregex_iterator it(source.begin(), source.end(), read_key), end; it != end; ++it) {
            keys.insert((*it)[1].str());
        }
    }
    // The pattern still finds the keys the table itself reads.
    ASSERT_TRUE(keys.contains("id") && keys.contains("url"))
        << "no args.KIND(\"key\") read found under " << EXPENSES_CORE_DIR;
    for (const std::string& key : keys) {
        const std::string entry = R"("\")" + key + R"(\":")";
        if (!entries.contains(entry)) missing.insert(entry);
    }
    EXPECT_TRUE(missing.empty()) << "argument keys missing from " << EXPENSES_FUZZ_DICT << ":" << missing_text(missing);
}

}  // namespace
