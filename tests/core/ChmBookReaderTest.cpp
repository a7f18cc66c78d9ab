#include "chm/ChmBookReader.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/Files.h"

namespace
{

// A small book the help compiler made: two pages, a contents file, a style sheet and a picture.
const std::string kTinyBook = std::string(TRAWLIX_TEST_DATA) + "/../fuzz/corpus/ChmReader/tiny-book";

std::string readAll(const std::string& path)
{
    std::string data;
    files::ReadFile(path, data);
    return data;
}

void putU32(std::string& data, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        data[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::vector<std::string> flatten(const std::vector<ChmSitemapTopic>& topics)
{
    std::vector<std::string> lines;
    for (const auto& topic : topics) {
        lines.push_back(topic.strName + "|" + topic.strLocal);
        for (const auto& line : flatten(topic.children)) {
            lines.push_back("  " + line);
        }
    }
    return lines;
}

} // namespace

TEST(ChmBookReader, ReadsWhatTheHelpCompilerMade)
{
    CChmBookReader book;
    CChmBookReader::OpenError error = CChmBookReader::OpenError::Damaged;
    ASSERT_TRUE(book.Open(kTinyBook, &error));
    EXPECT_EQ(error, CChmBookReader::OpenError::None);
    EXPECT_EQ(book.Title(), "Tiny");
    EXPECT_EQ(book.DefaultTopic(), "/p.htm");
    EXPECT_EQ(book.ContentsFile(), "/toc.hhc");
    EXPECT_EQ(flatten(book.Contents()), (std::vector<std::string>{"书|", "  一|/p.htm", "  Two & 2|/q.htm#x"}));
    std::string data;
    ASSERT_TRUE(book.Read("p.files/s.css", data));
    EXPECT_EQ(data, "body{color:red}");
    ASSERT_TRUE(book.Read("/p.files/a.gif", data));
    EXPECT_EQ(data.substr(0, 6), "GIF89a");
    EXPECT_FALSE(book.Read("/nothing.htm", data));
    EXPECT_TRUE(data.empty());
    const std::vector<std::string> objects = book.Objects();
    for (const char* path : {"/p.htm", "/q.htm", "/toc.hhc", "/p.files/a.gif", "/p.files/s.css"}) {
        EXPECT_NE(std::find(objects.begin(), objects.end(), path), objects.end()) << path;
    }
}

// Files that are no book, or books damaged where chmlib would divide by zero, walk in a circle or ask for
// gigabytes: each is refused with its reason, and the program goes on.
TEST(ChmBookReader, RefusesWhatItCannotRead)
{
    TempFolder temp;
    const std::string good = readAll(kTinyBook);
    ASSERT_FALSE(good.empty());
    struct Case
    {
        const char* name;
        std::string bytes;
        CChmBookReader::OpenError error;
    };
    std::string noWindow = good;
    const auto control = noWindow.find("LZXC");
    ASSERT_NE(control, std::string::npos);
    putU32(noWindow, control + 12, 0); // window size 0
    std::string loop = good;
    const auto listing = loop.find("PMGL");
    ASSERT_NE(listing, std::string::npos);
    putU32(loop, listing + 16, 0); // the first listing chunk's "next" is itself
    std::string noChunkSize = good;
    const auto dir = noChunkSize.find("ITSP");
    ASSERT_NE(dir, std::string::npos);
    putU32(noChunkSize, dir + 16, 0);
    // The directory's last entry (the reset table) put outside the plain section, its numbers in the
    // space the chunk marks as free: chmlib still reads them.
    std::string intoFree = good;
    const auto reset = intoFree.find("ResetTable");
    ASSERT_NE(reset, std::string::npos);
    ASSERT_EQ(intoFree.substr(reset + 10, 4), std::string("\x00\xA3\x07\x38", 4)); // section, offset, length
    intoFree[reset + 10] = 0x20;
    ASSERT_EQ(intoFree.substr(listing + 4, 4), std::string("\x8E\x0D\x00\x00", 4)); // free bytes at the end
    putU32(intoFree, listing + 4, 0x0D8E + 4);
    std::string controlPastEnd = good;
    const auto controlEntry = controlPastEnd.find("ControlData");
    ASSERT_NE(controlEntry, std::string::npos);
    ASSERT_EQ(controlPastEnd.substr(controlEntry + 11, 3), std::string("\x00\xA2\x3D", 3));
    controlPastEnd[controlEntry + 12] = '\xE2'; // its offset 0x113D becomes 0x313D, past the file's end
    std::string hugeBlock = good;
    constexpr std::size_t kBlockSize = 0x2253 + 0x20; // the reset table's block size, in the plain section
    ASSERT_EQ(hugeBlock.substr(kBlockSize, 4), std::string("\x00\x80\x00\x00", 4));
    putU32(hugeBlock, kBlockSize, 0x80000000u);
    const std::vector<Case> cases = {
        {"empty", "", CChmBookReader::OpenError::NotABook},
        {"text", "<html>not a book</html>", CChmBookReader::OpenError::NotABook},
        {"signature only", "ITSF", CChmBookReader::OpenError::Damaged},
        {"cut short", good.substr(0, 4096), CChmBookReader::OpenError::Damaged},
        {"no compression window", noWindow, CChmBookReader::OpenError::Damaged},
        {"listing in a circle", loop, CChmBookReader::OpenError::Damaged},
        {"no chunk size", noChunkSize, CChmBookReader::OpenError::Damaged},
        {"entry in the free space", intoFree, CChmBookReader::OpenError::Damaged},
        {"control data past the end", controlPastEnd, CChmBookReader::OpenError::Damaged},
        {"2 GB blocks", hugeBlock, CChmBookReader::OpenError::Damaged},
    };
    for (const auto& c : cases) {
        const std::string path = temp.file(std::string(c.name) + ".chm");
        ASSERT_TRUE(files::WriteFile(path, c.bytes));
        CChmBookReader book;
        CChmBookReader::OpenError error = CChmBookReader::OpenError::None;
        EXPECT_FALSE(book.Open(path, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(book.IsOpen()) << c.name;
    }
    CChmBookReader book;
    CChmBookReader::OpenError error = CChmBookReader::OpenError::None;
    EXPECT_FALSE(book.Open(temp.file("missing.chm"), &error));
    EXPECT_EQ(error, CChmBookReader::OpenError::Missing);
    EXPECT_FALSE(book.Open(temp.path(), &error));
    EXPECT_EQ(error, CChmBookReader::OpenError::NotReadable);
}
