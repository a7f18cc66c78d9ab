/*
 * Checks CReplacingFile, which takes pieces through Write and puts them at its path only when
 * Commit succeeds. Pieces of any size must come out whole and in order, and the old file must stay
 * untouched until the commit. A writer dropped without Commit, one that runs out of room, or one
 * aimed at a missing folder must leave the old contents in place. Counting the folder's entries
 * afterwards shows that no temporary file was left beside the page.
 */
#include "platform/ReplacingFile.h"

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/Files.h"

namespace
{

// Counts the entries directly inside folder, files and folders alike, without descending into
// them; a count of one means only the page is there.
size_t EntriesIn(const std::string& folder)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) {
        ++n;
    }
    return n;
}

} // namespace

TEST(ReplacingFile, PiecesOfEverySizeComeOutInOrder)
{
    TempFolder temp;
    const std::string path = temp.file("page.htm");
    ASSERT_TRUE(files::WriteFile(path, "old"));
    std::string expected;
    {
        CReplacingFile file(path);
        // Small pieces gathered, a piece that overflows what is gathered, one larger than all of it.
        for (size_t n : {1u, 10u, 5000u, 12000u, 3u, 40000u, 0u, 7u}) {
            const std::string piece(n, static_cast<char>('a' + n % 26));
            expected += piece;
            ASSERT_TRUE(file.Write(piece));
        }
        std::string data;
        files::ReadFile(path, data);
        EXPECT_EQ(data, "old"); // nothing is in place before the commit
        ASSERT_TRUE(file.Commit());
    }
    std::string data;
    ASSERT_TRUE(files::ReadFile(path, data));
    EXPECT_EQ(data, expected);
    EXPECT_EQ(EntriesIn(temp.path()), 1u);
}

TEST(ReplacingFile, AWriterDroppedOrFailingLeavesTheOldFileAndNoTemporaryFile)
{
    TempFolder temp;
    const std::string path = temp.file("page.htm");
    ASSERT_TRUE(files::WriteFile(path, "the saved page"));
    {
        CReplacingFile file(path);
        file.Write(std::string(50000, 'x'));
    }
    std::string data;
    files::ReadFile(path, data);
    EXPECT_EQ(data, "the saved page");
    EXPECT_EQ(EntriesIn(temp.path()), 1u);

    // The disk fills part way through.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &low), 0);
    std::string why;
    bool bCommitted = false;
    {
        CReplacingFile file(path);
        for (int i = 0; i < 10; ++i) {
            // Write results are ignored here because which piece fails first depends on how much
            // is gathered before it reaches the disk; only Commit's answer is checked.
            file.Write(std::string(1000, 'y'));
        }
        bCommitted = file.Commit(&why);
    }
    // The limit and the signal are restored at once, before any check, so the rest of the process
    // writes with its usual limit and signal handling.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(bCommitted);
    EXPECT_NE(why.find("page.htm"), std::string::npos) << why;
    files::ReadFile(path, data);
    EXPECT_EQ(data, "the saved page");
    EXPECT_EQ(EntriesIn(temp.path()), 1u);

    // A folder that is not there.
    CReplacingFile missing(temp.file("no/such/page.htm"));
    // With the folder missing, the first Write already fails, and Commit reports that the file
    // could not be created.
    EXPECT_FALSE(missing.Write("x"));
    EXPECT_FALSE(missing.Commit(&why));
    EXPECT_NE(why.find("cannot create"), std::string::npos) << why;
}
