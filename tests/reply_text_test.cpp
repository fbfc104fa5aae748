// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/bytes_text.h"
#include "search/reply_text.h"

using namespace std::string_literals;

TEST(BytesToTextTest, CountedBytesEndBeforeTheFirstZero)
{
    const std::string buffer = "abc\0def"s;
    EXPECT_EQ(BytesToText(buffer.data(), 3), "abc");
    EXPECT_EQ(BytesToText(buffer.data(), 2), "ab");
    EXPECT_EQ(BytesToText(buffer.data(), 7), "abc");
    EXPECT_EQ(BytesToText(buffer.data() + 4, 3), "def");
    EXPECT_EQ(BytesToText(buffer.data(), 0), "");
    EXPECT_EQ(BytesToText(buffer.data(), -5), "");
}

namespace {

std::string Read(const std::string& body, std::size_t piece)
{
    ReplyReader reader;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        if (!reader.Feed(body.data() + at, std::min(piece, body.size() - at))) {
            break;
        }
    }
    reader.Finish();
    return reader.Text();
}

}  // namespace

TEST(ReplyReaderTest, ReadsTheWholeBodyHoweverItArrives)
{
    const std::string small = "<a>hello</a>";
    std::string exact(2048 * 3, 'x');
    exact[0] = '<';
    std::string odd(5000, 'y');
    for (const std::size_t piece : {1u, 7u, 2048u, 4096u, 100000u}) {
        EXPECT_EQ(Read(small, piece), small) << piece;
        EXPECT_EQ(Read(exact, piece), exact) << piece;  // nothing lost or doubled at 2048 * n
        EXPECT_EQ(Read(odd, piece), odd) << piece;
        EXPECT_EQ(Read("", piece), "") << piece;
    }
}

TEST(ReplyReaderTest, ZeroBytesCutTheirReadAndShortenTheNext)
{
    // A zero inside a read cuts that read's text; the next reads are as long as the run of
    // bytes in front of the zero, so the rest still arrives.
    const std::string body =
        std::string(10, 'A') + "\0"s + std::string(2037, 'B') + std::string(3000, 'C');
    EXPECT_EQ(Read(body, 512), std::string(10, 'A') + std::string(3000, 'C'));

    // A zero as the very first byte of a read makes the next read ask for nothing: the reply
    // ends there even though more bytes follow.
    const std::string ends =
        std::string(2048, 'A') + "\0"s + std::string(2047, 'B') + std::string(100, 'C');
    EXPECT_EQ(Read(ends, 300), std::string(2048, 'A'));

    // Bytes of an earlier read that lie behind a short last read are never used.
    const std::string shortLast = std::string(2048, 'A') + "xyz";
    EXPECT_EQ(Read(shortLast, 2048), std::string(2048, 'A') + "xyz");
}
