// The owner of a file under a temporary name: its names, that it is gone (with the companions it
// was told of) on every path but a rename, and what each kind of rename does with a taken name.
#include "fixture.hpp"
#include "os_text.hpp"

#include "files/temp_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using expenses::TempFile;

// Both owners live to the end of the test, so both files are listed. The checks by index rest on
// the listing being in name order: `.out.csv.` sorts before `.pre-`. `beside` builds its name from
// the target's own, with a dot in front and a dot before the digits.
TEST(TempFile, NamesAreThePrefixSixteenHexDigitsAndTheSuffix) {
    test::TempDir dir;
    auto made = TempFile::create(dir.file(".pre-"), ".suf");
    ASSERT_TRUE(made) << made.error();
    auto beside = TempFile::beside(dir.file("out.csv"));
    ASSERT_TRUE(beside) << beside.error();
    const auto names = dir.entries();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\.out\.csv\.[0-9a-f]{16})"))) << names[0];
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(\.pre-[0-9a-f]{16}\.suf)"))) << names[1];
    EXPECT_EQ(test::read_file(made->path()), std::optional<std::string>(""));
}

TEST(TempFile, DroppedUncommittedItAndItsCompanionsAreGone) {
    test::TempDir dir;
    // Only `-journal` is written below. `-wal` never exists, so the cleanup has to cope with a
    // companion that is absent.
    static constexpr const char* kCompanions[] = {"-journal", "-wal"};
    std::optional<TempFile> owner;
    {
        auto made = TempFile::create(dir.file("db.restoring-"), "", kCompanions);
        ASSERT_TRUE(made) << made.error();
        test::write_file(made->path(), "half");
        test::write_file(made->path() + "-journal", "j");
        // The block ends the life of the moved-from `made` while `owner` still holds the file, so
        // a removal by the wrong one of the two shows in the count of entries.
        owner.emplace(std::move(*made));
    }
    EXPECT_EQ(dir.entries().size(), 2u) << "the owner it was moved from removed it";
    owner.reset();
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

TEST(TempFile, CommitReplacesTheTargetAndLeavesNoTemporary) {
    test::TempDir dir;
    test::write_file(dir.file("out.csv"), "old");
    {
        auto made = TempFile::beside(dir.file("out.csv"));
        ASSERT_TRUE(made) << made.error();
        test::write_file(made->path(), "new");
        auto committed = made->commit(dir.file("out.csv"));
        ASSERT_TRUE(committed) << committed.error();
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.csv"});
    EXPECT_EQ(test::read_file(dir.file("out.csv")), std::optional<std::string>("new"));
}

TEST(TempFile, CommitIfFreeLeavesATakenNameAloneAndTheTemporaryOwned) {
    test::TempDir dir;
    test::write_file(dir.file("taken.db"), "theirs");
    {
        auto made = TempFile::create(dir.file(".copy-"));
        ASSERT_TRUE(made) << made.error();
        // The result has two layers: an error when the rename itself fails, otherwise a bool that
        // says whether the name was free. A taken name is therefore a success holding false, and
        // the temporary stays with its owner until the block ends.
        auto taken = made->commit_if_free(dir.file("taken.db"));
        ASSERT_TRUE(taken) << taken.error();
        EXPECT_FALSE(*taken);
        EXPECT_EQ(dir.entries().size(), 2u);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"taken.db"});
    EXPECT_EQ(test::read_file(dir.file("taken.db")), std::optional<std::string>("theirs"));
    {
        auto made = TempFile::create(dir.file(".copy-"));
        ASSERT_TRUE(made) << made.error();
        test::write_file(made->path(), "ours");
        auto free = made->commit_if_free(dir.file("free.db"));
        ASSERT_TRUE(free) << free.error();
        EXPECT_TRUE(*free);
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"free.db", "taken.db"}));
    EXPECT_EQ(test::read_file(dir.file("free.db")), std::optional<std::string>("ours"));
}

// The folder is missing, not the file, and the two systems number that differently: 3 on Windows,
// 2 elsewhere. Nothing may be left behind in the parent folder.
TEST(TempFile, AFolderThatIsNotThereFailsWithTheSystemsText) {
    test::TempDir dir;
    auto made = TempFile::beside(dir.file("missing/out.csv"));
    ASSERT_FALSE(made);
#ifdef _WIN32
    EXPECT_EQ(made.error(), test::os_text(3, "The system cannot find the path specified."));
#else
    EXPECT_EQ(made.error(), test::os_text(2, "No such file or directory"));
#endif
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
}

}  // namespace
